'use strict';
// Child processes of the end-to-end tests: each runs in a process group of its own, so it can be
// stopped with everything it started; whatever is still running when this process ends is killed.
const { spawn } = require('node:child_process');
const fs = require('node:fs');

const live = new Set();

function killGroup(pid, signal) {
  try {
    process.kill(-pid, signal);
    return true;
  } catch {
    try {
      process.kill(pid, signal);
      return true;
    } catch {
      return false;
    }
  }
}

function groupAlive(pid) {
  try {
    process.kill(-pid, 0);
    return true;
  } catch {
    return false;
  }
}

process.on('exit', () => {
  for (const child of live) killGroup(child.pid, 'SIGKILL');
});
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.once(signal, () => {
    for (const child of live) killGroup(child.pid, 'SIGKILL');
    process.exit(128 + { SIGINT: 2, SIGTERM: 15, SIGHUP: 1 }[signal]);
  });
}

// Starts a command in a new process group. Output goes to outputFile when given (else it is kept
// in memory, the last 256 KiB). Answers a handle with `exited` (a promise of {code, signal}).
function startProcess(command, args, { env, cwd, outputFile, stdio } = {}) {
  let out = 'pipe';
  let fd = null;
  if (outputFile) {
    fd = fs.openSync(outputFile, 'a');
    out = fd;
  }
  const child = spawn(command, args, {
    env: env || process.env,
    cwd,
    detached: true,
    stdio: stdio || ['ignore', out, out],
  });
  if (fd !== null) fs.closeSync(fd);
  let buffered = '';
  const keep = (chunk) => {
    buffered += chunk.toString();
    if (buffered.length > 262144) buffered = buffered.slice(-262144);
  };
  if (child.stdout) child.stdout.on('data', keep);
  if (child.stderr) child.stderr.on('data', keep);
  live.add(child);
  const handle = {
    child,
    pid: child.pid,
    command,
    running: true,
    result: null,
    output: () => (outputFile ? readTail(outputFile) : buffered),
  };
  handle.exited = new Promise((resolve) => {
    child.once('error', (err) => {
      handle.running = false;
      handle.result = { code: null, signal: null, error: err };
      live.delete(child);
      resolve(handle.result);
    });
    child.once('exit', (code, signal) => {
      handle.running = false;
      handle.result = { code, signal };
      resolve(handle.result);
    });
  });
  // The group may outlive its leader (helpers the leader started); it stays tracked until stopped.
  handle.stop = (timeoutMs = 5000) => stopProcess(handle, timeoutMs);
  return handle;
}

function readTail(file, max = 262144) {
  try {
    const text = fs.readFileSync(file, 'utf8');
    return text.length > max ? text.slice(-max) : text;
  } catch {
    return '';
  }
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// SIGTERM to the whole group, SIGKILL after timeoutMs; resolves once no member is left.
async function stopProcess(handle, timeoutMs = 5000) {
  const pid = handle.pid;
  if (!pid) return handle.result;
  killGroup(pid, 'SIGTERM');
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline && (handle.running || groupAlive(pid))) await sleep(50);
  if (handle.running || groupAlive(pid)) {
    killGroup(pid, 'SIGKILL');
    const hard = Date.now() + 5000;
    while (Date.now() < hard && (handle.running || groupAlive(pid))) await sleep(50);
  }
  live.delete(handle.child);
  return handle.result;
}

// Runs a command to its end; rejects on a non-zero exit. Answers {stdout (Buffer), stderr (text)}.
function run(command, args, { env, timeoutMs = 30000, input } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { env: env || process.env, detached: true, stdio: ['pipe', 'pipe', 'pipe'] });
    live.add(child);
    const out = [];
    let err = '';
    child.stdout.on('data', (c) => out.push(c));
    child.stderr.on('data', (c) => {
      err += c;
    });
    const timer = setTimeout(() => {
      killGroup(child.pid, 'SIGKILL');
      reject(new Error(`${command} ${args.join(' ')}: timed out after ${timeoutMs} ms`));
    }, timeoutMs);
    child.once('error', (e) => {
      clearTimeout(timer);
      live.delete(child);
      reject(e);
    });
    child.once('close', (code, signal) => {
      clearTimeout(timer);
      live.delete(child);
      if (code === 0) resolve({ stdout: Buffer.concat(out), stderr: err });
      else reject(new Error(`${command} ${args.join(' ')}: exit ${code ?? signal}: ${err.trim()}`));
    });
    if (input !== undefined) child.stdin.end(input);
    else child.stdin.end();
  });
}

module.exports = { startProcess, stopProcess, run, killGroup, groupAlive, sleep };
