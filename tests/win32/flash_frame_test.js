// The WebView2 pane's frame script in a real Chromium engine (the runtime's
// own engine): the script as the Windows program makes it (printed by
// print_flash_frame_script.exe under Wine) runs at the creation of every
// document, as the runtime runs it, here through the browser's DevTools
// protocol. The program's own hosts are the one thing stood in for: the
// emulator's host is the test's server, on another origin than the pages,
// answering as the program does (CORS "*"), and so is the host the
// watchdog's reports go to, which the program answers itself.
//
//   node flash_frame_test.js SCRIPT RUFFLE_DIR MOVIE.swf CHINESE.swf BLANK.swf FONT FAMILY INPUT.swf FOUND.swf
//
// MOVIE is 200 x 150 pixels; CHINESE and BLANK are 400 x 300, each with one
// text field in the device font _sans, holding Chinese characters and a
// space: the two must look different (the characters are drawn). SCRIPT is
// made for the device font FONT (a single-face font with Chinese, of the
// family FAMILY), served as the font's own folder mapping serves it. INPUT
// (400 x 300) has an input field at the top, from (20, 20) to (380, 70),
// and turns the rectangle below it (from y = 150 on) into FOUND's colour once
// the field holds exactly 中文: what typing through an input method gives.
//
// Standard library only; needs chromium. Prints one line per case and ends
// with "N passed, N failed"; exits 1 when any failed.
"use strict";
const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");
const { spawn } = require("child_process");

const [scriptFile, ruffleDir, movieFile, chineseFile, blankFile, fontFile, family, inputFile, foundFile] =
  process.argv.slice(2);
const MAPPED = "https://ruffle.webgame-shell.example/";
const FONT_MAPPED = "https://font.webgame-shell.example/";
const REPORTS = "https://report.webgame-shell.example/";
// Generous: compiling the emulator's WebAssembly takes seconds on a busy machine.
const WAIT_MS = 90000;

const pages = {
  "/embed.html": '<!doctype html><body><embed src="movie.swf" type="application/x-shockwave-flash" width="200" height="150"></body>',
  "/object.html": '<!doctype html><body><object width="200" height="150"><param name="movie" value="movie.swf"></object></body>',
  "/frame.html": '<!doctype html><body><p>portal</p><iframe src="/embed.html" width="300" height="200"></iframe></body>',
  "/chinese.html": '<!doctype html><body style="margin:0"><embed src="chinese.swf" width="400" height="300"></body>',
  "/input.html": '<!doctype html><body style="margin:0"><embed src="input.swf" width="400" height="300"></body>',
  "/found.html": '<!doctype html><body style="margin:0"><embed src="found.swf" width="400" height="300"></body>',
  "/blank.html": '<!doctype html><body style="margin:0"><embed src="blank.swf" width="400" height="300"></body>',
  "/plain.html": '<!doctype html><body><p>no Flash here</p><canvas width="10" height="10"></canvas></body>',
  // A game's own window, opened by its page as portals open theirs.
  "/opener.html": '<!doctype html><body><p>portal</p></body>',
  // A movie whose download never ends: the watchdog reports it stalled.
  "/stall.html": '<!doctype html><body><embed src="/stall/movie.swf" type="application/x-shockwave-flash" width="200" height="150"></body>',
};

// The watchdog's reports as the program's report host got them, and the
// downloads held without an answer.
const reports = [];
const stalled = [];

const requests = [];
const server = http.createServer((req, res) => {
  const url = new URL(req.url, "http://x");
  requests.push({ path: url.pathname, referer: req.headers.referer || "" });
  if (url.pathname.startsWith("/report/")) {
    reports.push(url.pathname.slice(8));
    res.writeHead(204, { "Access-Control-Allow-Origin": "*" });
    return res.end();
  }
  if (url.pathname === "/stall/movie.swf") return stalled.push(res);  // never answered
  if (pages[url.pathname]) {
    res.writeHead(200, { "Content-Type": "text/html" });
    return res.end(pages[url.pathname]);
  }
  const movies = { "/movie.swf": movieFile, "/chinese.swf": chineseFile, "/blank.swf": blankFile,
                   "/input.swf": inputFile, "/found.swf": foundFile };
  if (movies[url.pathname]) {
    res.writeHead(200, { "Content-Type": "application/x-shockwave-flash" });
    return res.end(fs.readFileSync(movies[url.pathname]));
  }
  if (url.pathname === "/font/" + path.basename(fontFile)) {
    res.writeHead(200, { "Content-Type": "font/ttf", "Access-Control-Allow-Origin": "*" });
    return res.end(fs.readFileSync(fontFile));
  }
  const name = url.pathname.startsWith("/ruffle/") ? url.pathname.slice(8) : "";
  if (/^[A-Za-z0-9._-]+$/.test(name) && fs.existsSync(path.join(ruffleDir, name))) {
    const type = name.endsWith(".wasm") ? "application/wasm" : "text/javascript";
    res.writeHead(200, { "Content-Type": type, "Access-Control-Allow-Origin": "*" });
    return res.end(fs.readFileSync(path.join(ruffleDir, name)));
  }
  res.writeHead(404);
  res.end();
});

// The DevTools protocol over a pipe: JSON messages ended by a NUL byte.
class Browser {
  constructor() {
    this.profile = fs.mkdtempSync(path.join(os.tmpdir(), "wgs-frame-"));
    const args = ["--headless", "--remote-debugging-pipe", "--user-data-dir=" + this.profile, "--no-first-run",
                  "--enable-unsafe-swiftshader", "--mute-audio"];
    if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
    this.proc = spawn("chromium", args, { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"] });
    this.next = 1;
    this.waiting = new Map();
    this.onEvent = null;  // (method, params, sessionId) for messages that answer no call
    let buffer = Buffer.alloc(0);
    this.proc.stdio[4].on("data", (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      for (let end = buffer.indexOf(0); end >= 0; end = buffer.indexOf(0)) {
        const message = JSON.parse(buffer.slice(0, end).toString());
        buffer = buffer.slice(end + 1);
        if (message.id === undefined) {
          if (this.onEvent) this.onEvent(message.method, message.params, message.sessionId);
          continue;
        }
        const waiter = this.waiting.get(message.id);
        if (waiter) {
          this.waiting.delete(message.id);
          if (message.error) waiter.reject(new Error(JSON.stringify(message.error)));
          else waiter.resolve(message.result);
        }
      }
    });
  }
  send(method, params = {}, sessionId = undefined) {
    const id = this.next++;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    this.proc.stdio[3].write(JSON.stringify(message) + "\0");
    return new Promise((resolve, reject) => this.waiting.set(id, { resolve, reject }));
  }
  async close() {
    const ended = new Promise((r) => this.proc.once("exit", r));
    this.proc.kill();
    await ended;
    fs.rmSync(this.profile, { recursive: true, force: true });
  }
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function main() {
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const port = server.address().port;
  // Pages from localhost, the emulator from 127.0.0.1: another origin, as the mapped host is.
  const pageOrigin = `http://localhost:${port}`;
  const source = fs.readFileSync(scriptFile, "utf8");
  let passed = 0, failed = 0;
  function check(name, ok, detail) {
    if (ok) passed++; else failed++;
    console.log(`${ok ? "ok" : "FAILED"}: ${name}${ok || !detail ? "" : " (" + detail + ")"}`);
  }
  check("the script names the emulator's and the font's mapped hosts",
        source.includes(MAPPED + "ruffle.js") && source.includes(FONT_MAPPED + path.basename(fontFile)));
  check("the script names the program's report host", source.includes('"' + REPORTS + '"'));
  const script = source.split(MAPPED).join(`http://127.0.0.1:${port}/ruffle/`)
    .split(FONT_MAPPED).join(`http://127.0.0.1:${port}/font/`)
    .split(REPORTS).join(`http://127.0.0.1:${port}/report/`);

  const browser = new Browser();
  try {
    const { targetId } = await browser.send("Target.createTarget", { url: "about:blank" });
    const { sessionId } = await browser.send("Target.attachToTarget", { targetId, flatten: true });
    const page = (method, params) => browser.send(method, params, sessionId);
    await page("Page.enable");
    await page("Page.addScriptToEvaluateOnNewDocument", { source: script });
    async function evaluate(expression) {
      const { result } = await page("Runtime.evaluate", { expression, returnByValue: true });
      return result.value;
    }
    // The movie's players in the document or its first frame, and what each knows of its movie.
    const state = `(() => {
      const docs = [document];
      const frame = document.querySelector("iframe");
      if (frame && frame.contentDocument) docs.push(frame.contentDocument);
      const players = [];
      for (const d of docs) for (const p of d.querySelectorAll("ruffle-embed, ruffle-object"))
        players.push(p.metadata ? p.metadata.width + "x" + p.metadata.height : "loading");
      const w = frame && frame.contentWindow ? frame.contentWindow : window;
      const config = w.RufflePlayer && w.RufflePlayer.config;
      return { players, fonts: config && config.fontSources ? config.fontSources.join() : "none",
               family: config && config.defaultFonts ? config.defaultFonts.sans.join() : "none",
               renderer: config ? config.preferredRenderer : "" };
    })()`;

    // The frame is of the page's origin: the engine may keep its first, empty
    // document's window for its page, or give it a new one (it varies from
    // run to run); the movie must play either way (flash_frame.js).
    const flashCases = [["an <embed> of a movie", "/embed.html"], ["an <object> with a movie parameter", "/object.html"],
                        ["a movie inside a frame of the page's origin", "/frame.html"]];
    for (const [name, address] of flashCases) {
      reports.length = 0;
      await page("Page.navigate", { url: pageOrigin + address });
      let s = null;
      for (const start = Date.now(); Date.now() - start < WAIT_MS; await sleep(250)) {
        s = await evaluate(state).catch(() => null);
        if (s && s.players.length === 1 && s.players[0] === "200x150") break;
      }
      check(`${name} plays (the movie's size known to its player)`,
            s && s.players.length === 1 && s.players[0] === "200x150", JSON.stringify(s));
      for (const start = Date.now(); Date.now() - start < 15000 && !reports.includes("first-frame"); await sleep(250));
      // The channel the frame script reported through is there no longer.
      const webkit = await evaluate(`(() => {
        const frame = document.querySelector("iframe");
        const w = frame && frame.contentWindow ? frame.contentWindow : window;
        return typeof window.webkit + " " + typeof w.webkit;
      })()`);
      check(`${name}: the watchdog reports its first frame to the program, and pages see no channel`,
            reports.includes("first-frame") && webkit === "undefined undefined",
            JSON.stringify({ reports, webkit }));
      check(`${name}: WebGL preferred, device-font text in the served font`,
            s && s.renderer === "webgl" && s.fonts.endsWith("/font/" + path.basename(fontFile)) &&
              s.family === family, JSON.stringify(s));
    }

    // Chinese text in a device font: the movie's stage as the browser shows
    // it, once the player has drawn a few frames.
    async function stage(address) {
      await page("Page.navigate", { url: pageOrigin + address });
      for (const start = Date.now(); Date.now() - start < WAIT_MS; await sleep(250)) {
        const s = await evaluate(state).catch(() => null);
        if (s && s.players[0] === "400x300") break;
      }
      await sleep(2000);
      const clip = { x: 0, y: 0, width: 400, height: 300, scale: 1 };
      const shots = [];
      for (let i = 0; i < 2; i++) {
        shots.push((await page("Page.captureScreenshot", { format: "png", clip })).data);
        await sleep(500);
      }
      return shots;
    }
    const blank = await stage("/blank.html");
    const chinese = await stage("/chinese.html");
    check("a still movie's stage looks the same twice", blank[0] === blank[1] && chinese[0] === chinese[1]);
    check("Chinese text in a device font is drawn", blank[1] !== chinese[1]);

    // Chinese typed through an input method: each character's pre-edit
    // (its Latin letters) shown and then replaced by the character.
    const pixel = { x: 200, y: 225, width: 1, height: 1, scale: 1 };
    await stage("/found.html");
    const found = (await page("Page.captureScreenshot", { format: "png", clip: pixel })).data;
    await stage("/input.html");
    const before = (await page("Page.captureScreenshot", { format: "png", clip: pixel })).data;
    for (const type of ["mousePressed", "mouseReleased"])
      await page("Input.dispatchMouseEvent", { type, x: 200, y: 45, button: "left", clickCount: 1 });
    await sleep(1000);
    for (const [letters, character] of [["zhong", "中"], ["wen", "文"]]) {
      for (let i = 1; i <= letters.length; i++) {
        const text = letters.slice(0, i);
        await page("Input.imeSetComposition", { text, selectionStart: i, selectionEnd: i });
        await sleep(100);
      }
      await page("Input.insertText", { text: character });
      await sleep(300);
    }
    let typed = "";
    for (const start = Date.now(); Date.now() - start < 15000 && typed !== found; await sleep(500))
      typed = (await page("Page.captureScreenshot", { format: "png", clip: pixel })).data;
    check("Chinese typed through an input method reaches the movie's field once, without its pre-edit",
          before !== found && typed === found);

    // A window the page opens (window.open of its own site): the program
    // gives its view the same frame script, as done here for the new target
    // before it runs, and once its page has loaded runs the script there
    // where the page has not got it (a window kept from its empty first
    // document, webview2_pane.h); its movie plays and its watchdog reports.
    reports.length = 0;
    await page("Page.navigate", { url: pageOrigin + "/opener.html" });
    await sleep(1000);
    let popupSession = null;
    browser.onEvent = (method, params) => {
      if (method !== "Target.attachedToTarget" || !params.targetInfo.openerId) return;
      const session = params.sessionId;
      popupSession = session;
      browser.send("Page.enable", {}, session)
        .then(() => browser.send("Page.addScriptToEvaluateOnNewDocument", { source: script }, session))
        .then(() => browser.send("Runtime.runIfWaitingForDebugger", {}, session)).catch(() => {});
    };
    await browser.send("Target.setAutoAttach", { autoAttach: true, waitForDebuggerOnStart: true, flatten: true });
    await page("Runtime.evaluate", { expression: 'window.open("/embed.html", "game", "width=400,height=300")',
                                     userGesture: true });
    const inPopup = (expression) => browser.send("Runtime.evaluate", { expression, returnByValue: true }, popupSession)
      .then((r) => (r && r.result ? r.result.value : null), () => null);
    for (const start = Date.now(); Date.now() - start < WAIT_MS; await sleep(250)) {
      if (popupSession && (await inPopup("location.pathname + ' ' + document.readyState")) === "/embed.html complete")
        break;
    }
    const ranAlready = await inPopup("document.wgsFlashFrameRan === true");
    if (ranAlready === false) await inPopup(script);
    let popupState = null;
    for (const start = Date.now(); Date.now() - start < WAIT_MS; await sleep(250)) {
      popupState = await inPopup(state);
      if (popupState && popupState.players[0] === "200x150" && reports.includes("first-frame")) break;
    }
    browser.onEvent = null;
    await browser.send("Target.setAutoAttach", { autoAttach: false, waitForDebuggerOnStart: false, flatten: true });
    check("a movie in a window the page opens plays, and its watchdog reports to the program",
          popupState && popupState.players[0] === "200x150" && reports.includes("first-frame"),
          JSON.stringify({ ranAlready, popupState, reports }));

    // A movie that never arrives: once the emulator runs, no first frame and
    // no progress for the watchdog's time (10 s here, as in the program).
    reports.length = 0;
    await page("Page.navigate", { url: pageOrigin + "/stall.html" });
    for (const start = Date.now(); Date.now() - start < WAIT_MS && !reports.includes("stalled"); await sleep(500));
    check("a movie that never arrives is reported stalled to the program", reports.includes("stalled"),
          JSON.stringify(reports));

    requests.length = 0;
    await page("Page.navigate", { url: pageOrigin + "/plain.html" });
    await sleep(3000);
    const plain = await evaluate(state);
    check("a page without Flash gets the configuration and not the emulator",
          plain.renderer === "webgl" && plain.players.length === 0 &&
            !requests.some((r) => r.path.startsWith("/ruffle/")),
          JSON.stringify({ plain, requests }));
  } finally {
    await browser.close();
    stalled.forEach((res) => res.destroy());
    server.close();
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exitCode = failed ? 1 : 0;
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
