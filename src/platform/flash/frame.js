// What every frame gets at its start, in the page's own world: the emulator's
// configuration and Flash as an installed plugin (pages look for it while they
// are still being parsed), and one listener. Flash content is found by the
// style engine, not by script: the frame's style sheet (frame.css) starts a
// tiny animation on every Flash element that is shown, and its start loads
// the emulator into the frame and starts the watchdog. A frame without Flash
// pays for these few lines and nothing more: the emulator's 465 KB of script
// and its WebAssembly are never compiled there, and nothing watches its DOM.
//
// The watchdog reports its players' first frame, a panic (the emulator's error
// screen) or a stall (once the module runs, no first frame and no progress for
// the configured time): any change inside the player's shadow tree counts as
// progress, as the emulator adds its canvas there and updates its load bar
// while the movie downloads. It lives in the page's world to spare every
// frame a script world of its own; the view's token tells its reports from
// anything the page might post on the channel. Everything it uses is taken
// before any script of the page runs, so that a page cannot read the token
// by replacing what it calls; and a page that learnt it all the same could
// make the program do no more than fall back to the other renderer once.
//
// The program fills in the marks between @ signs (always inside strings, so
// that this file stays valid script; frame_script.h fills them): @EMULATOR@
// the address the emulator's files are served under, @RENDERER@ its renderer, @CHANNEL@ the watchdog's message channel,
// @TOKEN@ the view's token, @FOUND@ the style's animation, @TIMEOUT@ the
// watchdog's time in milliseconds, @FONT@ the address of the system font for
// device-font text (empty when there is none) and @FONT_FAMILY@ its family,
// @LOADS@ the prefix of the route of loads from other hosts (the movie's
// address and the address to load follow it; empty: no route),
// @BRIDGE@ the view's address on the program's socket bridge (empty: no
// sockets), @SOCKETS@ the host and port pairs its movies may connect to
// ("host port;host port").
//
// Sockets (view_sockets.h and socket_bridge.h in the program): the emulator
// connects a movie's socket through the WebSocket its configuration lists for
// that exact host and port. A pair not listed fails in the emulator with a
// warning on the console, which is how the program learns what a movie asked
// for: the warnings are switched on, and the one of a missing proxy becomes a
// wish, a WebSocket to the bridge with "?want" whose Origin the engine writes
// (the page can send such wishes too, but never in another origin's name),
// once per pair and document. The emulator also tells the movie it is
// connected as soon as its WebSocket exists and sends at once, so bytes
// written in the movie's connect handler would be lost and a close there
// would send nothing: the bridge's WebSockets are therefore wrapped here,
// holding what is sent (and a close) until the bridge says the TCP
// connection is up.
(function () {
  "use strict";
  var ruffle = window.RufflePlayer = window.RufflePlayer || {};
  var bridge = "@BRIDGE@";
  var sockets = [];
  "@SOCKETS@".split(";").forEach(function (pair) {
    var at = pair.lastIndexOf(" ");
    if (!bridge || at <= 0) return;
    var host = pair.slice(0, at), port = pair.slice(at + 1);
    sockets.push({ host: host, port: Number(port),
                   proxyUrl: bridge + "?host=" + encodeURIComponent(host) + "&port=" + port });
  });
  ruffle.config = {
    publicPath: "@EMULATOR@",
    polyfills: true,
    autoplay: "on",
    unmuteOverlay: "hidden",
    splashScreen: false,
    preferredRenderer: "@RENDERER@",
    socketProxy: sockets,
    logLevel: bridge ? "warn" : "error"
  };
  // Text in a device font is drawn with the emulator's own font, which has
  // Latin letters only; a system font with Chinese draws it instead. The
  // emulator knows a font by the family its file names.
  var font = "@FONT@";
  if (font) {
    var faces = ["@FONT_FAMILY@"];
    ruffle.config.fontSources = [font];
    ruffle.config.defaultFonts = { sans: faces, serif: faces, typewriter: faces };
  }

  // Flash as an installed plugin, named and described as the emulator names
  // its own ("ruffle.js" as the file tells the emulator the plugin is its).
  // The lists are built when a script first asks for them: most frames never
  // do, and building them in every frame cost more than the rest of these
  // lines together.
  var lists = null, own = {};
  function build() {
    if (lists) return lists;
    function list(entries, key) {
      var out = { length: entries.length, refresh: function () {} };
      entries.forEach(function (e, i) { out[i] = e; out[e[key]] = e; });
      out.item = function (i) { return entries[i >>> 0] || null; };
      out.namedItem = function (name) { return out.hasOwnProperty(name) && isNaN(name) ? out[name] : null; };
      out[Symbol.iterator] = function () { return entries[Symbol.iterator](); };
      return out;
    }
    function engines(name) {
      try { return Array.prototype.slice.call(own[name].call(navigator) || []); } catch (e) { return []; }
    }
    var plugin = { name: "Shockwave Flash", description: "Shockwave Flash 32.0 r0", filename: "ruffle.js" };
    var mimeTypes = ["application/futuresplash spl", "application/x-shockwave-flash swf",
                     "application/x-shockwave-flash2-preview swf", "application/vnd.adobe.flash.movie swf"]
      .map(function (t) {
        t = t.split(" ");
        return { type: t[0], suffixes: t[1], description: "Shockwave Flash", enabledPlugin: plugin };
      });
    Object.assign(plugin, list(mimeTypes, "type"));
    lists = { plugins: list(engines("plugins").concat([plugin]), "name"),
              mimeTypes: list(engines("mimeTypes").concat(mimeTypes), "type") };
    return lists;
  }
  ["plugins", "mimeTypes"].forEach(function (name) {
    try {
      var engine = Object.getOwnPropertyDescriptor(Navigator.prototype, name);
      own[name] = engine && engine.get ? engine.get : function () { return []; };
      Object.defineProperty(navigator, name, { get: function () { return build()[name]; }, configurable: true });
    } catch (e) {}
  });

  // The channel's own postMessage, bound to the engine's own call, and the
  // engine's WebSocket and escaping, taken before any script of the page can
  // replace them; the channel itself is looked up only where Flash appears
  // (the engine's postMessage refuses anything else the page puts there).
  var send = window.UserMessageHandler && UserMessageHandler.prototype.postMessage;
  var post = typeof send === "function" ? Function.prototype.call.bind(send) : null;
  var NativeSocket = window.WebSocket;
  var escape = window.encodeURIComponent;
  var loaded = false;
  document.addEventListener("animationstart", function found(e) {
    if (e.animationName !== "@FOUND@" || loaded) return;
    loaded = true;
    document.removeEventListener("animationstart", found, true);
    routeLoads(e.target);
    load();
  }, true);

  function load() {
    var handlers = window.webkit && window.webkit.messageHandlers;
    var channel = handlers && handlers["@CHANNEL@"];
    // The watchdog's reports: on Linux through the engine's own postMessage, taken before the page
    // could replace it; in the WebView2 pane, which has no engine channel,
    // through the one the program's own script offers while Flash is found
    // (flash_frame.js), whose reports carry nothing a page could not send.
    function report(kind) {
      if (!channel) return;
      var message = { kind: kind, frame: location.href, token: "@TOKEN@" };
      try {
        if (post) post(channel, message);
        else if (channel.wgsChannel === true) channel.postMessage(message);
      } catch (e) {}
    }
    // The emulator's WebAssembly running in this frame starts the watchdog's
    // clock: compiling it takes seconds on a busy machine, and only what
    // comes after can be the renderer's fault.
    var ready = false, whenReady = [];
    var wasm = window.WebAssembly;
    var instantiate = wasm && wasm.instantiateStreaming;
    if (typeof instantiate === "function") {
      wasm.instantiateStreaming = function () {
        var result = instantiate.apply(this, arguments);
        result.then(function (done) {
          var ours = false;
          try {
            ours = wasm.Module.exports(done.module).some(function (e) {
              return e.name.indexOf("ruffleinstancebuilder_") === 0;
            });
          } catch (e) {}
          if (ours && !ready) {
            ready = true;
            whenReady.splice(0).forEach(function (arm) { arm(); });
          }
        }, function () {});
        return result;
      };
    }
    // A page whose Content-Security-Policy refuses the emulator cannot be
    // helped by a reload: such failures are reported as "refused".
    var refused = false;
    document.addEventListener("securitypolicyviolation", function (e) {
      var uri = String(e.blockedURI);
      if (uri.indexOf("@EMULATOR@".replace(/\/+$/, "")) !== 0 && uri !== "wasm-eval" && uri !== "eval") return;
      // The emulator's script itself refused: no player will come to fail.
      if (!refused && /\/ruffle\.js$/.test(uri)) report("refused");
      refused = true;
    }, true);
    if (bridge) {
      watchSocketWarnings();
      wrapBridgeSockets();
    }
    var seen = new WeakSet();
    function watch(player) {
      if (seen.has(player)) return;
      seen.add(player);
      var finished = false, timer = 0, observer = null;
      function stop() {
        finished = true;
        clearTimeout(timer);
        if (observer) observer.disconnect();
      }
      function arm() {
        if (!ready || finished) return;
        clearTimeout(timer);
        timer = setTimeout(function () {
          // A player the page has taken away again has not failed.
          var gone = !player.isConnected;
          stop();
          if (!gone) report("stalled");
        }, Number("@TIMEOUT@"));
      }
      player.addEventListener("loadedmetadata", function () {
        if (finished) return;
        stop();
        requestAnimationFrame(function () {
          requestAnimationFrame(function () { report("first-frame"); });
        });
      });
      var root = player.shadowRoot;
      if (root) {
        observer = new MutationObserver(function () {
          if (finished) return;
          if (!root.querySelector("#panic")) {
            arm();
            return;
          }
          stop();
          // The page's policy report comes as a task of its own; let it arrive.
          setTimeout(function () { report(refused ? "refused" : "panic"); }, 250);
        });
        observer.observe(root, { childList: true, subtree: true, attributes: true, characterData: true });
      }
      if (ready) arm(); else whenReady.push(arm);
    }
    function watchPlayers(node) {
      if (node.nodeType !== 1) return;
      if (/^ruffle-(embed|object|player)(-|$)/.test(node.localName)) watch(node);
      var found = node.querySelectorAll("ruffle-embed, ruffle-object, ruffle-player");
      for (var i = 0; i < found.length; i++) watch(found[i]);
    }
    watchPlayers(document.documentElement);
    new MutationObserver(function (records) {
      for (var r = 0; r < records.length; r++) {
        var added = records[r].addedNodes;
        for (var i = 0; i < added.length; i++) watchPlayers(added[i]);
      }
    }).observe(document, { childList: true, subtree: true });
    // Text typed through the system's input method (Chinese above all): the
    // emulator takes whatever its hidden text input holds at each input
    // event, as keys, and empties it, so that every pre-edit state of a
    // composition would reach the movie's field as typed text. Its input
    // events wait until the composition ends; then the committed text alone
    // is passed on, once, unless the engine's own closing input event has
    // already passed it on.
    var composing = null;
    function hiddenInput(e) {
      var target = e.composedPath ? e.composedPath()[0] : e.target;
      return target && target.localName === "input" && target.id === "virtual-keyboard" ? target : null;
    }
    window.addEventListener("compositionstart", function (e) {
      var input = hiddenInput(e);
      if (input) composing = input;
    }, true);
    window.addEventListener("input", function (e) {
      var input = hiddenInput(e);
      if (input && (e.isComposing || input === composing)) e.stopImmediatePropagation();
    }, true);
    window.addEventListener("compositionend", function (e) {
      var input = hiddenInput(e);
      if (!input) return;
      composing = null;
      setTimeout(function () {
        if (input.value) input.dispatchEvent(new Event("input"));
      }, 0);
    }, true);
    var script = document.createElement("script");
    script.src = "@EMULATOR@ruffle.js";
    (document.head || document.documentElement).appendChild(script);
  }

  // Loads of another origin (the movie itself where it lies on another host,
  // and whatever it loads from one) go through the program's route (@LOADS@),
  // which fetches them as Flash Player would have (movie_loads.h in the
  // program): the engine would refuse every answer without CORS headers. The
  // movie named there is the one whose domain another host's crossdomain.xml
  // must grant: the frame's first Flash element's. A program without that
  // route (an empty @LOADS@) leaves the loads to the engine's own rules.
  function routeLoads(element) {
    if (!"@LOADS@") return;
    var src = element.getAttribute("src") || element.getAttribute("data");
    var param = !src && element.querySelector("param[name='movie' i], param[name='src' i]");
    if (param) src = param.getAttribute("value");
    var movie;
    try { movie = new URL(src, document.baseURI); } catch (e) { return; }
    if (movie.protocol !== "http:" && movie.protocol !== "https:") return;
    var own = location.origin.replace(/[.*+?^${}()|[\]\\\/]/g, "\\$&");
    ruffle.config.urlRewriteRules = [[new RegExp("^(?!" + own + "(?:[/?#]|$))(https?://.*)$"),
                                      "@LOADS@" + encodeURIComponent(movie.href) + "/$1"]];
  }

  // The emulator's warning for a socket nobody listed, from its log lines,
  // passed on to the bridge as a wish, once per pair and document.
  function watchSocketWarnings() {
    var log = console.log;
    var missing = /Missing WebSocket proxy for host (\S+), port (\d+)/;
    var wished = Object.create(null);
    function wish(host, port) {
      var pair = host + " " + port;
      if (wished[pair] || typeof NativeSocket !== "function") return;
      wished[pair] = true;
      try {
        new NativeSocket(bridge + "?want&host=" + escape(host) + "&port=" + escape(port));
      } catch (e) {}
    }
    console.log = function () {
      for (var i = 0; i < arguments.length; i++) {
        var m = typeof arguments[i] === "string" && missing.exec(arguments[i]);
        if (m) wish(m[1], m[2]);
      }
      return log.apply(this, arguments);
    };
  }

  // The bridge's WebSockets as the emulator sees them: "open" only once the
  // bridge says "connected", sends and a close held until then, data always
  // binary, carried by the engine's own WebSocket. Every other WebSocket is
  // whatever the page has made of the constructor, subclasses included.
  function wrapBridgeSockets() {
    var Native = window.WebSocket;
    if (typeof Native !== "function" || typeof NativeSocket !== "function" || typeof EventTarget !== "function")
      return;
    var prefix = bridge + "?";
    function BridgeSocket(url) {
      var self = new EventTarget();
      var inner = new NativeSocket(url);
      var state = 0, held = [], closeHeld = false, binaryType = "blob";
      inner.binaryType = "arraybuffer";
      // The emulator sends Blobs, which the engine reads before sending, and a
      // close can overtake such a read: the bytes go out in order, as
      // ArrayBuffers, and the close only after the last of them.
      var sending = Promise.resolve();
      function forward(data) {
        var bytes = data instanceof Blob ? data.arrayBuffer() : Promise.resolve(data);
        sending = sending.then(function () { return bytes; }).then(function (b) {
          if (inner.readyState === 1) inner.send(b);
        }, function () {});
      }
      function close() {
        state = 2;
        sending = sending.then(function () { inner.close(); });
      }
      function fire(event) {
        var handler = self["on" + event.type];
        if (typeof handler === "function") {
          try { handler.call(self, event); } catch (e) {}
        }
        self.dispatchEvent(event);
      }
      inner.addEventListener("message", function (e) {
        if (state === 0) {
          if (e.data !== "connected") return;
          state = 1;
          held.splice(0).forEach(forward);
          fire(new Event("open"));
          if (closeHeld) close();
          return;
        }
        if (typeof e.data === "string") return;
        var data = binaryType === "blob" ? new Blob([e.data]) : e.data;
        fire(new MessageEvent("message", { data: data, origin: e.origin }));
      });
      inner.addEventListener("close", function (e) {
        var opened = state !== 0;
        state = 3;
        if (!opened) fire(new Event("error"));
        fire(new CloseEvent("close", { code: e.code, reason: e.reason, wasClean: e.wasClean && opened }));
      });
      Object.defineProperties(self, {
        url: { value: url },
        // Open while the bridge connects: the emulator sends only to an open
        // socket, and what it sends is held here until the bridge is ready.
        readyState: { get: function () { return state === 0 ? 1 : state; } },
        bufferedAmount: { get: function () { return inner.bufferedAmount; } },
        protocol: { value: "" },
        extensions: { value: "" },
        binaryType: { get: function () { return binaryType; },
                      set: function (v) { if (v === "blob" || v === "arraybuffer") binaryType = v; } },
        send: { value: function (data) {
          if (state === 0 && !closeHeld) held.push(data);
          else if (state === 1) forward(data);
        } },
        close: { value: function () {
          if (state === 0) closeHeld = true;
          else if (state === 1) close();
        } }
      });
      ["onopen", "onmessage", "onerror", "onclose"].forEach(function (name) { self[name] = null; });
      return self;
    }
    var wrapped = new Proxy(Native, {
      construct: function (target, args, newTarget) {
        if (newTarget === wrapped && typeof args[0] === "string" && args[0].indexOf(prefix) === 0)
          return BridgeSocket(args[0]);
        return Reflect.construct(target, args, newTarget === wrapped ? target : newTarget);
      }
    });
    window.WebSocket = wrapped;
  }
})();
