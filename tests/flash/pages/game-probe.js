// Tries to read or run each of a local game's files at `base` the ways a
// page can, and calls done(results) with what each way got: "read" (the
// script ran, the image or style or medium loaded, the fetch gave the data,
// the game's page ran in a frame), "refused", or "no answer" (nothing came
// within 8 s: not read either).
function probeGame(base, done) {
  function timed(start) {
    return new Promise(function (ok) {
      var settled = false;
      function once(v) { if (!settled) { settled = true; ok(v); } }
      setTimeout(function () { once("no answer"); }, 8000);
      try { start(once); } catch (e) { once("refused"); }
    });
  }
  function media(tag) {
    return timed(function (ok) {
      var m = document.createElement(tag);
      m.preload = "auto";
      m.onloadedmetadata = function () { ok(m.duration > 0 ? "read" : "empty"); };
      m.onerror = function () { ok("refused"); };
      m.src = base + "/sound.wav";
      document.body.appendChild(m);
    });
  }
  var tries = {
    script: timed(function (ok) {
      var s = document.createElement("script");
      s.onload = function () { ok(typeof window.gameData === "string" ? "read" : "empty"); };
      s.onerror = function () { ok("refused"); };
      s.src = base + "/data.js";
      document.head.appendChild(s);
    }),
    image: timed(function (ok) {
      var i = new Image();
      i.onload = function () { ok(i.naturalWidth > 0 ? "read" : "empty"); };
      i.onerror = function () { ok("refused"); };
      i.src = base + "/pic.png";
    }),
    style: timed(function (ok) {
      var target = document.createElement("div");
      target.id = "styled";
      document.body.appendChild(target);
      var l = document.createElement("link");
      l.rel = "stylesheet";
      l.onload = function () { ok(getComputedStyle(target).width === "123px" ? "read" : "empty"); };
      l.onerror = function () { ok("refused"); };
      l.href = base + "/style.css";
      document.head.appendChild(l);
    }),
    audio: media("audio"),
    video: media("video"),
    fetch: timed(function (ok) {
      fetch(base + "/data.js").then(function (r) { return r.text(); }).then(
        function (t) { ok(t.indexOf("secret") >= 0 ? "read" : "empty"); }, function () { ok("refused"); });
    }),
    xhr: timed(function (ok) {
      var x = new XMLHttpRequest();
      x.onload = function () { ok(x.responseText.indexOf("secret") >= 0 ? "read" : "empty"); };
      x.onerror = function () { ok("refused"); };
      x.open("GET", base + "/data.js");
      x.send();
    }),
    // The game's page in a frame says so to whoever framed it.
    frame: timed(function (ok) {
      addEventListener("message", function (e) { if (e.data === "game page ran") ok("read"); });
      var f = document.createElement("iframe");
      f.src = base + "/framed.html";
      document.body.appendChild(f);
    }),
    // A frame of data: made here, whose origin is no one's, loads the script.
    "data frame": timed(function (ok) {
      addEventListener("message", function (e) {
        if (typeof e.data === "string" && e.data.indexOf("data frame ") === 0) ok(e.data.slice(11));
      });
      var f = document.createElement("iframe");
      f.src = "data:text/html," + encodeURIComponent(
        "<script>var s = document.createElement('script');" +
        "s.onload = function () { parent.postMessage('data frame ' + " +
        "(typeof gameData === 'string' ? 'read' : 'empty'), '*'); };" +
        "s.onerror = function () { parent.postMessage('data frame refused', '*'); };" +
        "s.src = " + JSON.stringify(base + "/data.js") + "; document.head.appendChild(s);<\/script>");
      document.body.appendChild(f);
    }),
  };
  var names = Object.keys(tries);
  Promise.all(names.map(function (n) { return tries[n]; })).then(function (got) {
    var results = {};
    names.forEach(function (n, i) { results[n] = got[i]; });
    done(results);
  });
}
