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
// Text in a device font: on Linux the program serves one single-face Chinese
// font file to the emulator. Windows' Chinese fonts (SimSun, Microsoft YaHei)
// come as font collections, which the emulator cannot read, and no font file
// of the system is served to pages; instead the browser draws such text with
// the system's own fonts, Chinese included ("canvas" device fonts), unless the
// frame script already named a font file.
(function () {
  "use strict";
  var ruffle = window.RufflePlayer;
  var config = ruffle && ruffle.config;
  if (config && !config.fontSources) config.deviceFontRenderer = "canvas";
  try {
    var sheet = new CSSStyleSheet();
    sheet.replaceSync("@STYLE@");
    document.adoptedStyleSheets = Array.prototype.concat.call(document.adoptedStyleSheets || [], [sheet]);
  } catch (e) {}
})();
