'use strict';
// The program's files as the tests see them: the config dir with one profile, the log, the journal.
const fs = require('node:fs');
const { sleep } = require('./processes');

const { PROFILE_ID, writeConfigDir, profilePaths } = require('../../../testing/demo-server/lib/program-config');

function readSettings(file) {
  return JSON.parse(fs.readFileSync(file, 'utf8'));
}

function readText(file) {
  try {
    return fs.readFileSync(file, 'utf8');
  } catch (err) {
    if (err.code === 'ENOENT') return '';
    throw err;
  }
}

function readLog(file) {
  return readText(file)
    .split('\n')
    .filter((l) => l.length > 0);
}

async function waitFor(check, { timeoutMs = 15000, intervalMs = 100, what = 'condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = await check();
    if (last) return last;
    if (Date.now() >= deadline) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
    await sleep(intervalMs);
  }
}

function matcher(pattern) {
  if (typeof pattern === 'function') return pattern;
  if (pattern instanceof RegExp) return (l) => pattern.test(l);
  return (l) => l.includes(pattern);
}

// Resolves with the first log line that matches (a text to contain, a RegExp or a predicate).
function waitForLog(file, pattern, options = {}) {
  const test = matcher(pattern);
  return waitFor(() => readLog(file).find(test), { what: `log line ${pattern}`, ...options });
}

// The emulation journal: one JSON object per line. A last line without its line feed is still
// being written and is left for the next read; any other line that is not JSON is an error.
function readJournal(file) {
  const text = readText(file);
  const lines = text.split('\n');
  if (!text.endsWith('\n')) lines.pop();
  const entries = [];
  lines.forEach((line, i) => {
    if (!line.trim()) return;
    try {
      entries.push(JSON.parse(line));
    } catch (err) {
      throw new Error(`journal ${file} line ${i + 1} is not JSON: ${err.message}: ${line.slice(0, 200)}`);
    }
  });
  return entries;
}

function journalCalls(file, name) {
  return readJournal(file).filter((e) => e.call === name);
}

function waitForJournal(file, predicate, options = {}) {
  const test = typeof predicate === 'string' ? (e) => e.call === predicate : predicate;
  return waitFor(() => readJournal(file).find(test), { what: 'journal entry', ...options });
}

module.exports = {
  PROFILE_ID,
  writeConfigDir,
  profilePaths,
  readSettings,
  readLog,
  waitForLog,
  readJournal,
  journalCalls,
  waitForJournal,
  waitFor,
};
