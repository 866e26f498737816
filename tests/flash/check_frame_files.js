// Syntax check of the frame script and style that the program embeds:
//   node check_frame_files.js frame.js frame.css
// The script must parse as it stands (its marks live inside strings). The
// style is checked with the program's marks filled in: every comment, string,
// bracket and block closes, every rule has a selector, and every declaration
// inside a style rule is "name: value".
"use strict";
const fs = require("fs");
const vm = require("vm");

function fail(file, message) {
  console.error(`${file}: ${message}`);
  process.exitCode = 1;
}

function checkScript(file) {
  try {
    new vm.Script(fs.readFileSync(file, "utf8"), { filename: file });
  } catch (e) {
    fail(file, String(e));
  }
}

function checkStyle(file) {
  // Comments and strings first, so that nothing inside them counts.
  let text = fs.readFileSync(file, "utf8").replace(/@[A-Z]+@/g, "mark");
  let plain = "";
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === "/" && text[i + 1] === "*") {
      const end = text.indexOf("*/", i + 2);
      if (end < 0) return fail(file, "a comment does not close");
      i = end + 1;
    } else if (c === "'" || c === '"') {
      let j = i + 1;
      while (j < text.length && text[j] !== c && text[j] !== "\n") j += text[j] === "\\" ? 2 : 1;
      if (text[j] !== c) return fail(file, `a string opened at ${i} does not close`);
      plain += "''";
      i = j;
    } else {
      plain += c;
    }
  }
  // Brackets balance.
  const closing = { "(": ")", "[": "]", "{": "}" };
  const stack = [];
  for (const c of plain) {
    if (closing[c]) stack.push(c);
    else if (c === ")" || c === "]" || c === "}") {
      const open = stack.pop();
      if (closing[open] !== c) return fail(file, `'${c}' closes '${open || "nothing"}'`);
    }
  }
  if (stack.length > 0) return fail(file, `'${stack.pop()}' does not close`);
  // Rules: a selector (or an at-rule's prelude) and a block; a style rule's
  // block holds declarations, an at-rule's block holds rules again.
  let at = 0;
  function rules(end) {
    let count = 0;
    while (true) {
      const open = plain.indexOf("{", at);
      const close = plain.indexOf("}", at);
      if (open < 0 || (close >= 0 && close < open)) {
        if (plain.slice(at, close < 0 ? plain.length : close).trim() !== "") {
          return fail(file, `text outside a rule: ${plain.slice(at, close < 0 ? undefined : close).trim()}`);
        }
        at = close < 0 ? plain.length : close;
        if (close >= 0 !== end) return fail(file, "a block closes where none is open");
        return count;
      }
      const selector = plain.slice(at, open).trim();
      if (selector === "") return fail(file, "a rule without a selector");
      at = open + 1;
      if (selector.startsWith("@")) {
        rules(true);
      } else {
        const stop = plain.indexOf("}", at);
        for (const d of plain.slice(at, stop).split(";").map((d) => d.trim()).filter((d) => d !== "")) {
          if (!/^-?[a-z][a-z-]*\s*:\s*\S/.test(d)) return fail(file, `not a declaration in '${selector.slice(0, 40)}': ${d}`);
        }
        at = stop;
      }
      at += 1;  // past the block's "}"
      count++;
    }
  }
  if (rules(false) === 0) fail(file, "no rules");
}

for (const file of process.argv.slice(2)) {
  if (file.endsWith(".js")) checkScript(file);
  else if (file.endsWith(".css")) checkStyle(file);
  else fail(file, "neither .js nor .css");
}
