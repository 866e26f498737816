// A movie's socket in the WebView2 pane, end to end except for the pane
// itself: the frame script as the Windows program makes it (printed by
// print_flash_frame_script.exe under Wine, with the address of a view on the
// program's socket bridge) runs at the creation of every document of a real
// Chromium engine (the runtime's engine), the bridge runs in
// flash_socket_host.exe under Wine (whose 127.0.0.1 is this machine's), and
// a game server and its socket policy are this test's.
//
//   node flash_socket_frame_test.js WINE HOST_EXE PRINT_EXE RUFFLE_DIR SOCKET.swf
//
// SOCKET.swf is the Flash tests' socket movie (swf_actions_socket.py): it
// connects to the FlashVars host and port and sends its `line`.
//
// Cases: a pair nobody listed fails in the emulator, and the frame script
// asks the bridge about it (no channel here, as in the runtime), which grants
// it and hands it to the view, without the game server seeing a connection;
// a pair without a policy is not handed over; once the pair is listed, the
// movie's line reaches the game server through the bridge.
"use strict";
const fs = require("fs");
const http = require("http");
const net = require("net");
const os = require("os");
const path = require("path");
const { spawn, execFileSync } = require("child_process");

const [wine, hostExe, printExe, ruffleDir, movieFile] = process.argv.slice(2);
const MAPPED = "https://ruffle.webgame-shell.example/";
const WAIT_MS = 90000;
const REQUEST = "<policy-file-request/>\0";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A TCP server on 127.0.0.1: answers the policy request with `policy` (null:
// closes), keeps the game connections' bytes.
function tcpServer(policy) {
  const s = { games: [], policyRequests: 0 };
  s.server = net.createServer((conn) => {
    let data = "";
    let game = -1;
    conn.on("data", (chunk) => {
      data += chunk.toString("latin1");
      if (game < 0 && REQUEST.startsWith(data.slice(0, REQUEST.length))) {
        if (data.length < REQUEST.length) return;
        s.policyRequests++;
        if (policy) conn.end(policy); else conn.end();
        return;
      }
      if (game < 0) game = s.games.push("") - 1;
      s.games[game] = data;
    });
    conn.on("error", () => {});
  });
  return new Promise((r) => s.server.listen(0, "127.0.0.1", () => { s.port = s.server.address().port; r(s); }));
}

function policyFor(domain, ports) {
  return `<?xml version="1.0"?><cross-domain-policy><allow-access-from domain="${domain}" to-ports="${ports}"/>` +
    "</cross-domain-policy>\0";
}

// The bridge's host program and the lines it prints.
class BridgeHost {
  constructor(masterPort) {
    this.proc = spawn(wine, [hostExe, String(masterPort)], { stdio: ["pipe", "pipe", "ignore"] });
    this.lines = [];
    let buffer = "";
    this.proc.stdout.on("data", (chunk) => {
      buffer += chunk.toString();
      let end;
      while ((end = buffer.indexOf("\n")) >= 0) {
        this.lines.push(buffer.slice(0, end).trim());
        buffer = buffer.slice(end + 1);
      }
    });
  }
  async line(pattern, timeout = 20000) {
    for (const start = Date.now(); Date.now() - start < timeout; await sleep(100)) {
      const at = this.lines.findIndex((l) => pattern.test(l));
      if (at >= 0) return this.lines.splice(at, 1)[0];
    }
    return null;
  }
  command(text) { this.proc.stdin.write(text + "\n"); }
  async granted(view) {
    this.command(`granted ${view}`);
    await this.line(new RegExp(`^granted ${view}$`));
    const pairs = [];
    for (;;) {
      const l = await this.line(/^(pair .*|end)$/);
      if (l === null || l === "end") return pairs;
      pairs.push(l.slice(5));
    }
  }
  quit() { this.command("quit"); }
}

// The DevTools protocol over a pipe: JSON messages ended by a NUL byte.
class Browser {
  constructor() {
    this.profile = fs.mkdtempSync(path.join(os.tmpdir(), "wgs-socket-frame-"));
    const args = ["--headless", "--remote-debugging-pipe", "--user-data-dir=" + this.profile, "--no-first-run",
                  "--enable-unsafe-swiftshader", "--mute-audio"];
    if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
    this.proc = spawn("chromium", args, { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"] });
    this.next = 1;
    this.waiting = new Map();
    let buffer = Buffer.alloc(0);
    this.proc.stdio[4].on("data", (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      for (let end = buffer.indexOf(0); end >= 0; end = buffer.indexOf(0)) {
        const message = JSON.parse(buffer.slice(0, end).toString());
        buffer = buffer.slice(end + 1);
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
  // A tab whose documents all start with `script`.
  async tab(script) {
    const { targetId } = await this.send("Target.createTarget", { url: "about:blank" });
    const { sessionId } = await this.send("Target.attachToTarget", { targetId, flatten: true });
    const page = (method, params) => this.send(method, params, sessionId);
    await page("Page.enable");
    await page("Page.addScriptToEvaluateOnNewDocument", { source: script });
    return page;
  }
  async close() {
    const ended = new Promise((r) => this.proc.once("exit", r));
    this.proc.kill();
    await ended;
    fs.rmSync(this.profile, { recursive: true, force: true });
  }
}

async function main() {
  const game = await tcpServer(policyFor("127.0.0.1", "1-65535"));
  const bare = await tcpServer(null);
  const master = await tcpServer(policyFor("127.0.0.1", String(game.port)));
  const web = http.createServer((req, res) => {
    const url = new URL(req.url, "http://x");
    if (url.pathname === "/socket.swf") {
      res.writeHead(200, { "Content-Type": "application/x-shockwave-flash" });
      return res.end(fs.readFileSync(movieFile));
    }
    const page = /^\/game-(\d+)\.html$/.exec(url.pathname);
    if (page) {
      res.writeHead(200, { "Content-Type": "text/html" });
      return res.end('<!doctype html><body><embed src="socket.swf" width="200" height="150" ' +
                     `flashvars="host=127.0.0.1&port=${page[1]}&line=hello from the movie"></body>`);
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
  await new Promise((r) => web.listen(0, "127.0.0.1", r));
  const port = web.address().port;
  // Pages from 127.0.0.1 (a page of the loopback may reach it), the emulator
  // from localhost: another origin, as the mapped host is.
  const pageOrigin = `http://127.0.0.1:${port}`;
  let passed = 0, failed = 0;
  function check(name, ok, detail) {
    if (ok) passed++; else failed++;
    console.log(`${ok ? "ok" : "FAILED"}: ${name}${ok || !detail ? "" : " (" + detail + ")"}`);
  }
  function frameScript(bridge, pairs) {
    const source = execFileSync(wine, [printExe, "--bridge", bridge, pairs], { encoding: "utf8" });
    return source.split(MAPPED).join(`http://localhost:${port}/ruffle/`);
  }

  const host = new BridgeHost(master.port);
  const first = await host.line(/^bridge /);
  const browser = new Browser();
  try {
    if (!first) throw new Error("the bridge's host printed nothing");
    const bridge = first.split(" ")[2];
    const unlisted = await browser.tab(frameScript(bridge, ""));
    await unlisted("Page.navigate", { url: `${pageOrigin}/game-${game.port}.html` });
    const decided = await host.line(/^decided 1$/, WAIT_MS);
    check("a pair nobody listed is asked of the bridge by the frame script, and granted", decided !== null);
    const pairs = await host.granted(1);
    // The master grants 127.0.0.1 alone: a wish in the name of the
    // emulator's origin (localhost) would have been refused.
    check("the granted pair is handed to the view, asked in the page's name",
          pairs.length === 1 && pairs[0] === `127.0.0.1 ${game.port}`, JSON.stringify(pairs));
    check("deciding a pair connects nothing to the game's port", game.games.length === 0,
          JSON.stringify(game.games));

    await unlisted("Page.navigate", { url: `${pageOrigin}/game-${bare.port}.html` });
    for (const start = Date.now(); Date.now() - start < WAIT_MS && bare.policyRequests === 0;) await sleep(250);
    await sleep(3000);
    check("a pair without a policy is asked about and not handed over",
          bare.policyRequests > 0 && (await host.granted(1)).length === 0 && bare.games.length === 0,
          JSON.stringify({ asked: bare.policyRequests, games: bare.games }));

    const listed = await browser.tab(frameScript(bridge, `127.0.0.1 ${game.port}`));
    await listed("Page.navigate", { url: `${pageOrigin}/game-${game.port}.html` });
    for (const start = Date.now(); Date.now() - start < WAIT_MS && !game.games.length;) await sleep(250);
    await sleep(1000);
    check("once listed, the movie's line reaches the game server through the bridge",
          game.games.length === 1 && game.games[0] === "hello from the movie\0", JSON.stringify(game.games));
  } finally {
    host.quit();
    await browser.close();
    for (const s of [game, bare, master]) s.server.close();
    web.close();
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exitCode = failed ? 1 : 0;
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
