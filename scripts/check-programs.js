#!/usr/bin/env node
'use strict';
// Every program that the build, the tests, the benches, the scripts and the demo start has to come from a
// Debian package that scripts/deps.sh installs (with what those packages depend on), or from one that every
// Debian system has (priority required or important). A program installed by hand passes the tests here and
// fails on a fresh machine, so what is installed here proves nothing: the programs are found by reading the
// places in the tree that start them, and dpkg is asked which package each one's file belongs to.
//
// A place that starts a program the scan cannot name (a variable, say) fails the check until the program
// is written out literally or the expression is listed in KNOWN below.
//
//   node scripts/check-programs.js [--list]     --list prints every program found, its package and where
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');

const REPO = path.resolve(__dirname, '..');
const SCANNED = ['scripts', '.ci', 'tests', 'testing', 'bench', 'CMakeLists.txt'];
const SKIPPED_DIRS = new Set(['node_modules', 'build', '.cache', '.git']);
// The check's own tests hold made-up programs in their fixtures.
const SKIPPED_FILES = new Set(['scripts/test/check-programs.test.js']);

// Expressions that start a program without naming it, and what they start. `null`: the project's own
// build or a copy of it, which no package provides; `forwarded`: a helper's parameter, whose callers are
// scanned instead.
const OWN = null;
const FORWARDED = 'forwarded';
const KNOWN = {
  'tests/e2e/lib/processes.js': { command: FORWARDED },
  'tests/e2e/lib/session.js': { 'this.bin': OWN },
  'tests/e2e/local-sockets.test.js': { 'session.bin': OWN },
  'bench/startup.js': { bin: OWN },
  'bench/input_latency.js': { baselineBin: OWN },
  'tests/unit/shell/tst_commandline.cpp': { program: OWN },
  'tests/unit/base/paths/tst_apppaths.cpp': { probe: OWN },
  'testing/demo-server/run-demo.sh': { '"$bin"': OWN },
};

// Programs that deps.sh lets come from elsewhere than Debian, and the package it installs where there is none.
const FROM_ELSEWHERE = { node: 'nodejs', npm: 'npm' };

// What CMake itself runs to build this tree (languages C and CXX, pkg-config modules, Makefiles).
const BUILD_TOOLS = ['cc', 'c++', 'make', 'pkg-config'];

// Programs that run the program given among their arguments.
const WRAPPERS = {
  // name: options that take a separate argument
  exec: [],
  command: [],
  time: [],
  nohup: [],
  env: ['-u', '-C', '-S'],
  nice: ['-n'],
  timeout: ['-s', '-k', '--signal', '--kill-after'],
  xargs: ['-I', '-P', '-n', '-d', '-a', '-L', '-s', '-E'],
  'xvfb-run': [
    '-s',
    '-n',
    '-e',
    '-f',
    '-p',
    '-w',
    '--server-args',
    '--server-num',
    '--error-file',
    '--auth-file',
    '--xauth-protocol',
    '--wait',
  ],
  setpriv: [],
  sudo: ['-u', '-g'],
};
const WRAPPER_FIXED_ARGS = { timeout: 1 }; // the duration before the program

const SHELL_BUILTINS = new Set(
  (
    '. : [ [[ ]] alias bg bind break builtin caller cd compgen complete compopt continue ' +
    'declare dirs disown echo enable eval exit export false fc fg getopts hash help history jobs kill let local ' +
    'logout mapfile popd printf pushd pwd read readarray readonly return set shift shopt source suspend test times ' +
    'trap true type typeset ulimit umask unalias unset wait'
  ).split(' ')
);
const SHELL_KEYWORDS = new Set(
  'if then else elif fi case esac for select while until do done in function { } !'.split(' ')
);

// ---------------------------------------------------------------------------------------------- findings

class Findings {
  constructor() {
    this.programs = new Map(); // name -> [where]
    this.problems = [];
  }

  add(name, where) {
    if (!this.programs.has(name)) this.programs.set(name, []);
    this.programs.get(name).push(where);
  }

  unknown(where, expr) {
    this.problems.push(
      `${where}: starts a program the check cannot name (${expr}); write the program out ` +
        'or list the expression in KNOWN in scripts/check-programs.js'
    );
  }
}

function lineAt(text, index) {
  let line = 1;
  for (let i = 0; i < index; i++) if (text.charCodeAt(i) === 10) line++;
  return line;
}

// -------------------------------------------------------------------------------------------- shell

// Splits shell text into words and operators. A word is {text (unquoted), raw, expands}; the commands in
// $(...), `...` and <(...) are handed to onSub wherever they appear, and stand as one expanding word.
function shellTokens(src, onSub) {
  const tokens = [];
  let i = 0;
  const n = src.length;
  const closing = (start) => {
    // index of the ')' that closes the '(' before start
    let depth = 1;
    let j = start;
    while (j < n) {
      const c = src[j];
      if (c === '\\') j += 2;
      else if (c === "'") j = src.indexOf("'", j + 1) + 1 || n;
      else if (c === '"') {
        j++;
        while (j < n && src[j] !== '"') j += src[j] === '\\' ? 2 : 1;
        j++;
      } else if (c === '(') {
        depth++;
        j++;
      } else if (c === ')') {
        if (--depth === 0) return j;
        j++;
      } else j++;
    }
    throw new Error('unbalanced parenthesis');
  };
  while (i < n) {
    const c = src[i];
    if (c === '\\' && src[i + 1] === '\n') {
      i += 2;
      continue;
    }
    if (c === ' ' || c === '\t') {
      i++;
      continue;
    }
    if (c === '#') {
      while (i < n && src[i] !== '\n') i++;
      continue;
    }
    if (c === '\n') {
      tokens.push({ op: '\n' });
      i++;
      continue;
    }
    const two = src.slice(i, i + 3);
    const op = ['<<<', '&&', '||', ';;', '>>', '&>', '>&', '<(', ';', '|', '&', '(', ')', '<', '>'].find((o) =>
      two.startsWith(o)
    );
    if (op === '<(') {
      const end = closing(i + 2);
      onSub(src.slice(i + 2, end), i);
      tokens.push({ text: '$SUB', raw: '$SUB', expands: true });
      i = end + 1;
      continue;
    }
    if (op) {
      tokens.push({ op });
      i += op.length;
      continue;
    }
    // A word: runs until white space or an operator outside quotes.
    let text = '';
    let expands = false;
    const start = i;
    while (i < n) {
      const d = src[i];
      if (' \t\n;&|()<>'.includes(d)) break;
      if (d === '\\') {
        text += src[i + 1] || '';
        i += 2;
        continue;
      }
      if (d === "'") {
        const end = src.indexOf("'", i + 1);
        text += src.slice(i + 1, end);
        i = end + 1;
        continue;
      }
      if (d === '"' || d === '$' || d === '`') {
        const quoted = d === '"';
        if (quoted) i++;
        while (i < n && (quoted ? src[i] !== '"' : src[i] === '$' || src[i] === '`')) {
          const e = src[i];
          if (e === '\\') {
            text += src[i + 1];
            i += 2;
            continue;
          }
          if (e === '$' && src[i + 1] === '(') {
            const end = closing(i + 2);
            onSub(src.slice(i + 2, end), i);
            expands = true;
            text += '$SUB';
            i = end + 1;
          } else if (e === '`') {
            const end = src.indexOf('`', i + 1);
            onSub(src.slice(i + 1, end), i);
            expands = true;
            text += '$SUB';
            i = end + 1;
          } else if (e === '$' && src[i + 1] === '{') {
            const end = src.indexOf('}', i);
            text += src.slice(i, end + 1);
            expands = true;
            i = end + 1;
          } else if (e === '$' && /[\w@*#?$!-]/.test(src[i + 1] || '')) {
            const m = /^\$(\w+|[@*#?$!-])/.exec(src.slice(i));
            text += m[0];
            expands = true;
            i += m[0].length;
          } else {
            text += e;
            i++;
            if (!quoted) break;
          }
        }
        if (quoted) i++;
        continue;
      }
      text += d;
      i++;
    }
    tokens.push({ text, raw: src.slice(start, i), expands });
  }
  return tokens;
}

// Reads the command words of shell text; wrappers (xvfb-run, timeout, xargs, exec ...) are looked through,
// `sh -c`, `bash -c`, trap and eval texts are read as shell too.
function scanShell(src, file, findings, baseLine = 1, scope = { functions: new Set(), arrays: new Map() }) {
  const known = KNOWN[file] || {};
  const subs = [];
  const tokens = shellTokens(src, (inner, offset) => subs.push({ inner, line: baseLine + lineAt(src, offset) - 1 }));
  // Function names and array values first, so a call before the definition is known too.
  for (let k = 0; k < tokens.length; k++) {
    const t = tokens[k];
    if (t.text && tokens[k + 1]?.op === '(' && tokens[k + 2]?.op === ')') scope.functions.add(t.text);
    if (t.text === 'function' && tokens[k + 1]?.text) scope.functions.add(tokens[k + 1].text);
    const m = t.text && /^(\w+)\+?=$/.exec(t.raw);
    if (m && tokens[k + 1]?.op === '(') {
      const words = [];
      let j = k + 2;
      for (; j < tokens.length && tokens[j].op !== ')'; j++) if (tokens[j].text !== undefined) words.push(tokens[j]);
      if (!scope.arrays.has(m[1])) scope.arrays.set(m[1], []);
      scope.arrays.get(m[1]).push(words);
    }
  }
  let line = baseLine;
  let segment = [];
  let expectPattern = false;
  const flush = () => {
    const words = segment;
    segment = [];
    if (words.length === 0) return;
    if (expectPattern) {
      // a case pattern ends at its ')'
      expectPattern = false;
      return;
    }
    if (words[0].text === 'case') {
      expectPattern = true;
      return;
    }
    commandOf(words, line);
  };
  const commandOf = (words, at) => {
    let k = 0;
    // Leading keywords, assignments and redirections are not commands.
    while (k < words.length) {
      const w = words[k];
      if (w.redirect) {
        k++;
        continue;
      }
      if (!w.expands && SHELL_KEYWORDS.has(w.text) && !['for', 'select', 'function'].includes(w.text)) {
        k++;
        continue;
      }
      if (/^\w+(\[[^\]]*\])?\+?=/.test(w.raw)) {
        k++;
        continue;
      }
      break;
    }
    if (k >= words.length) return;
    const w = words[k];
    const where = `${file}:${at}`;
    if (['for', 'select', 'function'].includes(w.text) || w.arrayValue) return;
    const arrayRef = /^\$\{(\w+)\[@\]\}$/.exec(w.text);
    if (arrayRef && w.expands) {
      const values = scope.arrays.get(arrayRef[1]);
      if (!values) {
        findings.unknown(where, w.raw);
        return;
      }
      for (const value of values) commandOf([...value, ...words.slice(k + 1)], at);
      return;
    }
    if (w.expands) {
      if (w.raw in known) {
        if (known[w.raw]) findings.add(known[w.raw], where);
      } else findings.unknown(where, w.raw);
      return;
    }
    const name = w.text;
    if (name.includes('/') && !path.isAbsolute(name)) return; // a file of the tree or the build
    const rest = words.slice(k + 1).filter((x) => !x.redirect);
    if (name === 'command' && rest[0]?.text?.startsWith('-')) return; // command -v: a question, not a start
    if (scope.functions.has(name)) return;
    if (name === 'trap' || name === 'eval') {
      if (rest[0] && !rest[0].text.startsWith('-')) scanShell(rest[0].text, file, findings, at, scope);
      return;
    }
    if (SHELL_BUILTINS.has(name)) return;
    if (!['exec', 'command', 'time'].includes(name)) findings.add(name, where);
    if ((name === 'sh' || name === 'bash') && rest[0]?.text === '-c' && rest[1]) {
      scanShell(rest[1].text, file, findings, at, scope);
      return;
    }
    if (name in WRAPPERS) {
      const skip = WRAPPERS[name];
      let j = 0;
      let fixed = WRAPPER_FIXED_ARGS[name] || 0;
      while (j < rest.length) {
        const a = rest[j].text;
        if (a === '--') {
          j++;
          break;
        }
        if (a.startsWith('-')) {
          j += skip.includes(a) ? 2 : 1;
          continue;
        }
        if (name === 'env' && /^\w+=/.test(a)) {
          j++;
          continue;
        }
        if (fixed > 0) {
          fixed--;
          j++;
          continue;
        }
        break;
      }
      if (j < rest.length) commandOf(rest.slice(j), at);
    }
  };
  for (let k = 0; k < tokens.length; k++) {
    const t = tokens[k];
    if (t.op) {
      if (['<', '>', '>>', '&>', '>&', '<<<'].includes(t.op)) {
        // The target of a redirection (and a file-descriptor number before it) is no command word.
        if (segment.length && /^\d+$/.test(segment[segment.length - 1].raw))
          segment[segment.length - 1].redirect = true;
        if (tokens[k + 1]?.text !== undefined) {
          tokens[k + 1].redirect = true;
          segment.push(tokens[k + 1]);
          k++;
        }
        continue;
      }
      if (t.op === '(' && segment.length && /^\w+\+?=$/.test(segment[segment.length - 1].raw)) {
        // An array value: its words are data.
        while (k < tokens.length && tokens[k].op !== ')') k++;
        segment.push({ text: '', raw: '', arrayValue: true, redirect: true });
        continue;
      }
      flush();
      if (t.op === ';;') expectPattern = true;
      if (t.op === '\n') line++;
      continue;
    }
    segment.push(t);
  }
  flush();
  for (const sub of subs) scanShell(sub.inner, file, findings, sub.line, scope);
}

// -------------------------------------------------------------------------------------------- JS / C++

// The arguments of the call whose '(' is at open, as source texts, and where the call ends.
function callArguments(src, open) {
  const args = [];
  let depth = 0;
  let start = open + 1;
  let i = open;
  for (; i < src.length; i++) {
    const c = src[i];
    if (c === '"' || c === "'" || c === '`') {
      i++;
      while (i < src.length && src[i] !== c) i += src[i] === '\\' ? 2 : 1;
    } else if ('([{'.includes(c)) depth++;
    else if (')]}'.includes(c)) {
      if (--depth === 0) break;
    } else if (c === ',' && depth === 1) {
      args.push(src.slice(start, i).trim());
      start = i + 1;
    }
  }
  const last = src.slice(start, i).trim();
  if (last) args.push(last);
  return args;
}

function literal(expr) {
  const m =
    /^(?:QStringLiteral|QString|QLatin1String|QLatin1StringView)?\(?\s*(["'`])((?:\\.|(?!\1).)*)\1\s*\)?$/s.exec(
      expr.trim()
    );
  if (!m || (m[1] === '`' && m[2].includes('${'))) return null;
  return m[2].replace(/\\(.)/g, '$1');
}

function elementsOf(arrayExpr) {
  const t = arrayExpr.trim();
  if (!t.startsWith('[') && !t.startsWith('{')) return null;
  return callArguments(`(${t.slice(1, -1)})`, 0);
}

// Names what one call starts: its first argument, and for setpriv or `sh -c` what those run in turn.
function recordStart(file, where, args, findings, { shellText = false } = {}) {
  const known = KNOWN[file] || {};
  const first = args[0] || '';
  const lit = literal(first);
  if (shellText) {
    if (lit === null) findings.unknown(where, first);
    else scanShell(lit, file, findings, Number(where.split(':').pop()));
    return;
  }
  let name;
  if (lit !== null) name = lit;
  else if (first === 'process.execPath') name = 'node';
  else if (first in known) {
    if (known[first] && known[first] !== FORWARDED) findings.add(known[first], where);
    return;
  } else if (/^(?:QStringLiteral\(\s*)?[A-Z][A-Z0-9_]*\s*\)?$/.test(first)) {
    // A macro the build defines as one of its own outputs.
    const macro = /([A-Z][A-Z0-9_]*)\s*\)?$/.exec(first)[1];
    if (!ownBuildMacro(macro)) findings.unknown(where, first);
    return;
  } else if (/^QCoreApplication::applicationFilePath\(\)$/.test(first))
    return; // the test itself
  else {
    findings.unknown(where, first);
    return;
  }
  if (name.includes('/') && !path.isAbsolute(name)) return; // a file of the tree or the build
  findings.add(name, where);
  const rest = args[1] ? elementsOf(args[1]) : null;
  if (!rest) return;
  if ((name === 'sh' || name === 'bash') && literal(rest[0]) === '-c' && rest[1]) {
    recordStart(file, where, [rest[1]], findings, { shellText: true });
  } else if (name === 'setpriv') {
    const dash = rest.findIndex((e) => literal(e) === '--');
    if (dash >= 0 && rest[dash + 1]) recordStart(file, where, [rest[dash + 1]], findings);
  }
}

let cmakeText = null;
function ownBuildMacro(macro) {
  if (cmakeText === null) cmakeText = fs.readFileSync(path.join(REPO, 'CMakeLists.txt'), 'utf8');
  const m =
    new RegExp(`\\b${macro}="?\\$\\{(CMAKE_BINARY_DIR|CMAKE_CURRENT_BINARY_DIR)\\}`).exec(cmakeText) ||
    new RegExp(`\\b${macro}="?\\$<TARGET_FILE:`).exec(cmakeText);
  return !!m;
}

const CP_STARTERS = ['spawn', 'spawnSync', 'execFile', 'execFileSync', 'fork', 'exec', 'execSync'];
const E2E_STARTERS = ['run', 'startProcess'];
const E2E_LIB = [path.join(REPO, 'tests/e2e/lib/index.js'), path.join(REPO, 'tests/e2e/lib/processes.js')];

function resolveRequire(file, spec) {
  if (!spec.startsWith('.')) return spec.replace(/^node:/, '');
  const base = path.resolve(path.dirname(path.join(REPO, file)), spec);
  for (const f of [base, `${base}.js`, path.join(base, 'index.js')]) {
    if (fs.existsSync(f) && fs.statSync(f).isFile()) return f;
  }
  return base;
}

function stripJsComments(src) {
  // Whole-line comments only: a '//' inside a line may be an address in a string.
  return src
    .replace(/\/\*[\s\S]*?\*\//g, (m) => m.replace(/[^\n]/g, ' '))
    .replace(/^[ \t]*\/\/.*$/gm, (m) => ' '.repeat(m.length));
}

function scanJs(file, findings, text = fs.readFileSync(path.join(REPO, file), 'utf8')) {
  const src = stripJsComments(text);
  const functions = new Map(); // local name -> starter name
  const namespaces = new Map(); // local name -> starter names
  const reqRe = /(?:const|let|var)\s+(\{[^}]*\}|[\w$]+)\s*=\s*require\(\s*(['"])([^'"]+)\2\s*\)/g;
  for (const m of src.matchAll(reqRe)) {
    const target = resolveRequire(file, m[3]);
    const starters = target === 'child_process' ? CP_STARTERS : E2E_LIB.includes(target) ? E2E_STARTERS : null;
    if (!starters) continue;
    if (m[1].startsWith('{')) {
      for (const part of m[1].slice(1, -1).split(',')) {
        const [exported, local] = part.split(':').map((s) => s.trim());
        if (starters.includes(exported)) functions.set(local || exported, exported);
      }
    } else namespaces.set(m[1], starters);
  }
  const sites = [];
  for (const [local, exported] of functions) {
    for (const m of src.matchAll(new RegExp(`(?<![\\w$.])(function\\s+)?${local}\\s*\\(`, 'g'))) {
      if (!m[1]) sites.push({ index: m.index, open: m.index + m[0].length - 1, starter: exported });
    }
  }
  for (const [ns, starters] of namespaces) {
    for (const m of src.matchAll(new RegExp(`(?<![\\w$.])${ns}\\s*\\.\\s*(\\w+)\\s*\\(`, 'g'))) {
      if (starters.includes(m[1])) sites.push({ index: m.index, open: m.index + m[0].length - 1, starter: m[1] });
    }
  }
  for (const m of src.matchAll(/require\(\s*['"](?:node:)?child_process['"]\s*\)\s*\.\s*(\w+)\s*\(/g)) {
    if (CP_STARTERS.includes(m[1])) sites.push({ index: m.index, open: m.index + m[0].length - 1, starter: m[1] });
  }
  if (/child_process/.test(src) && functions.size === 0 && namespaces.size === 0 && sites.length === 0) {
    findings.problems.push(
      `${file}: uses child_process in a way the check cannot read (require it as ` +
        "`const { spawn } = require('node:child_process')`)"
    );
  }
  for (const site of sites) {
    const where = `${file}:${lineAt(src, site.index)}`;
    const args = callArguments(src, site.open);
    if (site.starter === 'fork') findings.add('node', where);
    else
      recordStart(file, where, args, findings, { shellText: site.starter === 'exec' || site.starter === 'execSync' });
  }
}

function stripCppComments(src) {
  let out = '';
  for (let i = 0; i < src.length; i++) {
    const c = src[i];
    if (c === '"' || c === "'") {
      const start = i;
      i++;
      while (i < src.length && src[i] !== c) i += src[i] === '\\' ? 2 : 1;
      out += src.slice(start, i + 1);
    } else if (c === '/' && src[i + 1] === '/') {
      while (i < src.length && src[i] !== '\n') i++;
      out += '\n';
    } else if (c === '/' && src[i + 1] === '*') {
      const end = src.indexOf('*/', i + 2);
      out += src.slice(i, end + 2).replace(/[^\n]/g, ' ');
      i = end + 1;
    } else out += c;
  }
  return out;
}

// C++ helpers whose first parameter is the program they start: their names, and per file where they hand
// that parameter on (those places are the helper's own, its callers are scanned instead).
function cppForwarders(sources) {
  const names = new Set();
  const handOn = new Map();
  for (const [file, src] of sources) {
    for (const m of src.matchAll(/\b(\w+)\s*\(\s*const\s+QString\s*&\s*(\w+)\s*,[^;{]*\)\s*\{/g)) {
      const body = src.slice(m.index, m.index + 2000);
      const start = new RegExp(`\\b\\w+\\s*(?:\\.|->)\\s*(?:start|setProgram)\\s*\\(\\s*${m[2]}\\b`).exec(body);
      if (!start) continue;
      names.add(m[1]);
      if (!handOn.has(file)) handOn.set(file, new Set());
      handOn.get(file).add(m.index + start.index);
    }
  }
  return { names, handOn };
}

function scanCpp(file, src, forwarders, findings) {
  const processes = new Set();
  const declared =
    /\bQProcess\s*[&*]?\s+(\w+)\s*[;{(=,)]|\bQProcess\s*[&*]\s*(\w+)|(\w+)\s*=\s*new\s+QProcess\b|<\s*QProcess\s*>\s*(\w+)/g;
  for (const m of src.matchAll(declared)) processes.add(m[1] || m[2] || m[3] || m[4]);
  const sites = [];
  const own = forwarders.handOn.get(file) || new Set();
  for (const m of src.matchAll(/(\b\w+|\))\s*(?:\.|->)\s*(start|startDetached|setProgram)\s*\(/g)) {
    if (own.has(m.index)) continue;
    // Timers and threads start too, but never with a text: a literal first argument is a program.
    const literalFirst = /^\s*(QStringLiteral\s*\(\s*|QString\s*\(\s*|QLatin1String\s*\(\s*)?"/.test(
      src.slice(m.index + m[0].length)
    );
    if (processes.has(m[1]) || literalFirst) sites.push(m);
  }
  for (const m of src.matchAll(/\bQProcess\s*::\s*(execute|startDetached)\s*\(/g)) sites.push(m);
  for (const f of forwarders.names) {
    for (const m of src.matchAll(new RegExp(`(?<![\\w:.>])${f}\\s*\\(`, 'g'))) {
      // Not the helper's own definition.
      if (!/\b(QString|RunResult|void|bool|int|auto)\s*$/.test(src.slice(Math.max(0, m.index - 40), m.index)))
        sites.push(m);
    }
  }
  for (const m of sites) {
    const where = `${file}:${lineAt(src, m.index)}`;
    recordStart(file, where, callArguments(src, m.index + m[0].length - 1), findings);
  }
  for (const m of src.matchAll(/\bfindExecutable\s*\(\s*(QStringLiteral\s*\(\s*)?"([^"]+)"/g)) {
    findings.add(m[2], `${file}:${lineAt(src, m.index)}`);
  }
}

function walk(rel, out) {
  const abs = path.join(REPO, rel);
  if (!fs.existsSync(abs)) return out;
  const st = fs.statSync(abs);
  if (st.isFile()) {
    if (!SKIPPED_FILES.has(rel)) out.push(rel);
  } else if (st.isDirectory()) {
    for (const e of fs.readdirSync(abs).sort()) if (!SKIPPED_DIRS.has(e)) walk(path.join(rel, e), out);
  }
  return out;
}

function isShellScript(file) {
  if (file.endsWith('.sh')) return true;
  if (path.extname(file)) return false;
  const head = fs.readFileSync(path.join(REPO, file), 'utf8').slice(0, 80);
  return /^#!.*\b(ba)?sh\b/.test(head);
}

function scanTree() {
  const findings = new Findings();
  const files = SCANNED.flatMap((d) => walk(d, []));
  const cpp = new Map();
  for (const f of files) {
    try {
      if (/\.(c|cc|cpp|h|hpp)$/.test(f)) cpp.set(f, stripCppComments(fs.readFileSync(path.join(REPO, f), 'utf8')));
      else if (/\.(js|cjs|mjs)$/.test(f)) scanJs(f, findings);
      else if (isShellScript(f)) scanShell(fs.readFileSync(path.join(REPO, f), 'utf8'), f, findings);
    } catch (err) {
      findings.problems.push(`${f}: cannot be read for the programs it starts: ${err.message}`);
    }
  }
  const forwarders = cppForwarders(cpp);
  for (const [f, src] of cpp) scanCpp(f, src, forwarders, findings);
  for (const tool of BUILD_TOOLS) findings.add(tool, 'CMakeLists.txt (the build)');
  return findings;
}

// -------------------------------------------------------------------------------------------- packages

function depsList() {
  const out = execFileSync('bash', [path.join(REPO, 'scripts/deps.sh'), '--list'], { encoding: 'utf8' });
  return out.split(/\s+/).filter(Boolean);
}

// Where a program would be found: the PATH first, then the usual places, so that a program shadowed by a
// copy installed by hand is still traced to its package.
function candidates(name) {
  if (path.isAbsolute(name)) return fs.existsSync(name) ? [name] : [];
  const dirs = [
    ...(process.env.PATH || '').split(':'),
    '/usr/local/sbin',
    '/usr/local/bin',
    '/usr/sbin',
    '/usr/bin',
    '/sbin',
    '/bin',
  ];
  const seen = new Set();
  const found = [];
  for (const d of dirs) {
    if (!d) continue;
    const p = path.join(d, name);
    if (seen.has(p)) continue;
    seen.add(p);
    try {
      fs.accessSync(p, fs.constants.X_OK);
      if (fs.statSync(p).isFile()) found.push(p);
    } catch {
      /* not there */
    }
  }
  return found;
}

// The names dpkg may know a file by: as found, resolved (alternatives, symbolic links), and under /bin or
// /usr/bin either way (Debian 12 merged /usr, but its packages still list /bin/ls).
function dpkgNames(file) {
  const names = new Set();
  for (const p of [file, fs.realpathSync(file)]) {
    names.add(p);
    if (/^\/(s?bin|lib)\//.test(p)) names.add(`/usr${p}`);
    if (/^\/usr\/(s?bin|lib)\//.test(p)) names.add(p.slice(4));
  }
  return [...names];
}

function owners(paths) {
  const map = new Map();
  if (paths.length === 0) return map;
  const r = spawnSync('dpkg-query', ['-S', ...paths], { encoding: 'utf8', maxBuffer: 1 << 24 });
  for (const line of r.stdout.split('\n')) {
    const m = /^([^:]+(?::[\w-]+)?(?:, [^:]+(?::[\w-]+)?)*): (\/.*)$/.exec(line);
    if (!m || line.startsWith('diversion ')) continue;
    map.set(
      m[2],
      m[1].split(', ').map((p) => p.replace(/:[\w-]+$/, ''))
    );
  }
  return map;
}

// Installed packages: priority, and what each depends on (Depends and Pre-Depends, every alternative
// that is installed, virtual packages through what provides them).
function installedPackages() {
  /* eslint-disable no-template-curly-in-string -- dpkg-query's own format fields, not a template */
  const out = execFileSync(
    'dpkg-query',
    ['-W', '-f=${Package}\t${db:Status-Abbrev}\t${Priority}\t${Provides}\t${Pre-Depends}, ${Depends}\n'],
    { encoding: 'utf8', maxBuffer: 1 << 26 }
  );
  /* eslint-enable no-template-curly-in-string */
  const pkgs = new Map();
  const providers = new Map();
  for (const line of out.split('\n')) {
    const [name, status, priority, provides, depends] = line.split('\t');
    if (!name || !status?.startsWith('ii')) continue;
    const names = (s) =>
      (s || '')
        .split(',')
        .map((x) => x.trim())
        .filter(Boolean);
    pkgs.set(name, {
      priority,
      depends: names(depends).map((alt) => alt.split('|').map((x) => x.trim().split(/[\s(:]/)[0])),
    });
    for (const p of names(provides)) {
      const v = p.split(/[\s(]/)[0];
      if (!providers.has(v)) providers.set(v, []);
      providers.get(v).push(name);
    }
  }
  return { pkgs, providers };
}

function closure(roots, { pkgs, providers }) {
  const seen = new Set();
  const todo = [...roots];
  while (todo.length) {
    const p = todo.pop();
    for (const real of pkgs.has(p) ? [p] : providers.get(p) || []) {
      if (seen.has(real)) continue;
      seen.add(real);
      for (const alternatives of pkgs.get(real).depends) todo.push(...alternatives);
    }
  }
  return seen;
}

// Answers the problems found (none: every program is accounted for) and a table of the programs.
function check({ findings = scanTree(), listed = depsList() } = {}) {
  const problems = [...findings.problems];
  const db = installedPackages();
  const installed = closure(listed, db);
  const notInstalled = listed.filter((p) => !db.pkgs.has(p) && !db.providers.has(p));
  const found = new Map();
  const allPaths = [];
  for (const name of findings.programs.keys()) {
    const files = candidates(name);
    found.set(name, files);
    for (const f of files) allPaths.push(...dpkgNames(f));
  }
  const owner = owners([...new Set(allPaths)]);
  const rows = [];
  for (const [name, where] of [...findings.programs].sort(([a], [b]) => a.localeCompare(b))) {
    const files = found.get(name);
    const places = `${where[0]}${where.length > 1 ? ` and ${where.length - 1} more` : ''}`;
    if (files.length === 0) {
      problems.push(
        notInstalled.length
          ? `${name} (started at ${places}) is not installed; run scripts/deps.sh, which has yet to install ` +
              `${notInstalled.join(' ')}, and check again`
          : `${name} (started at ${places}) is not installed here, so no package of scripts/deps.sh installs it: ` +
              `add the Debian package that provides it (apt-file search -x '/${name}$' names it) to scripts/deps.sh`
      );
      continue;
    }
    // The first copy that a package owns is the one a fresh machine has.
    let pkg = null;
    let file = null;
    for (const f of files) {
      const hit = dpkgNames(f).find((p) => owner.has(p));
      if (hit) {
        pkg = owner.get(hit)[0];
        file = f;
        break;
      }
    }
    if (!pkg && listed.includes(FROM_ELSEWHERE[name])) {
      // deps.sh installs Debian's only where the PATH has none; a fresh machine gets Debian's.
      rows.push(
        `${name.padEnd(12)} ${FROM_ELSEWHERE[name].padEnd(22)} ${'listed'.padEnd(10)} ${files[0]} (not ` +
          `Debian's)  (${places})`
      );
      continue;
    }
    if (!pkg) {
      problems.push(
        `${name} (started at ${places}) is ${files[0]}, which no Debian package installed; ` +
          'a fresh machine lacks it: add the Debian package that provides it to scripts/deps.sh'
      );
      continue;
    }
    const priority = db.pkgs.get(pkg)?.priority || '?';
    const how = listed.includes(pkg)
      ? 'listed'
      : installed.has(pkg)
        ? 'dependency'
        : ['required', 'important'].includes(priority)
          ? priority
          : null;
    rows.push(`${name.padEnd(12)} ${pkg.padEnd(22)} ${(how || 'MISSING').padEnd(10)} ${file}  (${places})`);
    if (!how) {
      problems.push(
        `${name} (started at ${places}) comes from the Debian package ${pkg}, which scripts/deps.sh ` +
          `does not install (priority ${priority}): add ${pkg} to its list`
      );
    }
  }
  return { problems, rows, count: findings.programs.size };
}

function main() {
  const { problems, rows, count } = check();
  if (process.argv.includes('--list')) console.log(rows.join('\n'));
  if (problems.length) {
    console.error(`Programs the project starts that a fresh machine would lack:\n  ${problems.join('\n  ')}`);
    return 1;
  }
  console.log(
    `check-programs: ${count} programs, each from a package scripts/deps.sh installs or one every ` +
      'Debian system has'
  );
  return 0;
}

module.exports = { Findings, depsList, scanShell, scanJs, scanCpp, cppForwarders, stripCppComments, scanTree, check };

if (require.main === module) process.exitCode = main();
