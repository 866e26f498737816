// What the WebView2 pane adds after the Linux program's frame script
// (src/platform/gtk/flash/frame.js, embedded as it stands), in the same
// script that the runtime runs at the start of every document, top-level and
// in frames.
//
// The runtime has no user style sheets: the style that finds Flash content
// (frame.css, the same file, its animation's name filled in: @STYLE@ is its
// text) is given to the document here as a sheet of its own, adopted by the
// document rather than put into it, so that the page's markup and a
// Content-Security-Policy on inline styles are not touched. Its animation's
// start is what the frame script listens for, as on Linux.
//
// Text in a device font is drawn with the one system font the program serves
// (webview2_flash.h), as on Linux: the frame script's own configuration.
//
// The runtime runs its script once per window of a frame, at the creation of
// its first document. A frame whose first page comes from the origin of the
// page around it keeps the window of its first, empty document for that page
// (browsers do so), so the script ran in the empty document only, and the
// page's own document has none of it: no style, no listener, no emulator. The
// page around such a frame can reach into it, as it is of its own origin: once
// the frame's page has loaded, this script is run there, from its own text
// (the program wraps both files into the function wgsFlashFrame). A frame of
// another origin always gets a window of its own, where the runtime runs the
// script itself.
(function () {
  "use strict";
  var ran = "wgsFlashFrameRan";
  document[ran] = true;
  var source = "(" + Function.prototype.toString.call(wgsFlashFrame) + ")();";
  document.addEventListener("load", function (e) {
    var frame = e.target;
    if (!frame || (frame.localName !== "iframe" && frame.localName !== "frame")) return;
    try {
      var inner = frame.contentWindow;
      if (inner && inner.document && !inner.document[ran]) inner.eval(source);
    } catch (err) {}
  }, true);

  try {
    var sheet = new CSSStyleSheet();
    sheet.replaceSync("@STYLE@");
    document.adoptedStyleSheets = Array.prototype.concat.call(document.adoptedStyleSheets || [], [sheet]);
  } catch (e) {}
})();
