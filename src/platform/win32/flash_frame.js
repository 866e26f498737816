// What the WebView2 pane adds after the Linux program's frame script
// (src/platform/flash/frame.js, embedded as it stands), in the same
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
// script itself. A window the page opens for a page of its own origin (a
// game's own window) is kept the same way, with no page around it to notice:
// the program runs the script there once the page has loaded, where this
// mark is missing (webview2_pane.h).
//
// The runtime gives pages no message channel of the program's, which the
// frame script looks for where Flash appears (window.webkit.messageHandlers,
// as the Linux engine has it) to send its watchdog's reports and a movie's
// wish for a socket. This script offers it one, for that moment only: on the
// animation that finds Flash, before the frame script's own listener runs, a
// channel of this pane's is put where it looks, and taken away again right
// after, so that pages never see an engine's channel that is not there. The
// channel sends a report of the watchdog as a request to the program's report
// host (@REPORTS@<kind>), which the program answers itself (webview2_emulator.h),
// with the engine's fetch taken before any script of the page could replace
// it; a socket a movie asked for goes to the bridge, as the frame script sends
// it where there is no channel. A page can send such requests itself: the
// program trusts a report no further than a page may go (flash_renderer.h).
(function () {
  "use strict";
  var found = "@FOUND@", reports = "@REPORTS@", bridge = "@BRIDGE@";
  var nativeFetch = window.fetch, NativeSocket = window.WebSocket;
  var channel = {
    wgsChannel: true,
    postMessage: function (message) {
      var kind = message && typeof message.kind === "string" ? message.kind : "";
      if (kind === "socket-wanted") {
        if (!bridge || typeof NativeSocket !== "function") return;
        try {
          new NativeSocket(bridge + "?want&host=" + encodeURIComponent(message.host) + "&port=" +
                           encodeURIComponent(message.port));
        } catch (e) {}
        return;
      }
      if (!/^(first-frame|stalled|panic|refused)$/.test(kind) || typeof nativeFetch !== "function") return;
      try {
        nativeFetch.call(window, reports + kind, { mode: "no-cors", credentials: "omit", cache: "no-store" })
          .catch(function () {});
      } catch (e) {}
    }
  };
  window.addEventListener("animationstart", function offer(e) {
    if (e.animationName !== found) return;
    window.removeEventListener("animationstart", offer, true);
    var before = Object.getOwnPropertyDescriptor(window, "webkit");
    // A run of this script for an earlier document of the same window (see
    // above) offers its channel first; one is enough, and it is taken away.
    var offered = before && before.value && before.value.messageHandlers;
    if (offered && offered["@CHANNEL@"] && offered["@CHANNEL@"].wgsChannel) return;
    try {
      Object.defineProperty(window, "webkit", { value: { messageHandlers: { "@CHANNEL@": channel } },
                                                configurable: true, writable: true });
    } catch (err) {
      return;
    }
    // After the frame script's listener on the document, which took the channel.
    document.addEventListener("animationstart", function taken() {
      document.removeEventListener("animationstart", taken, true);
      try {
        if (before) Object.defineProperty(window, "webkit", before); else delete window.webkit;
      } catch (err) {}
    }, true);
  }, true);
})();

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
