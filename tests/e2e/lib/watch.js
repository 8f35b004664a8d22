'use strict';
// What a program leaves behind, read from the file system and /proc: the files under some folders,
// the processes below a process, and the sockets those processes listen on.
const fs = require('node:fs');
const path = require('node:path');

// Every entry that is not a folder under the roots (symbolic links are not followed), as
// absolute path -> {size, mtimeMs}; a root that does not exist gives nothing.
function fileSnapshot(roots) {
  const found = new Map();
  const walk = (dir) => {
    let entries;
    try {
      entries = fs.readdirSync(dir, { withFileTypes: true });
    } catch {
      return;
    }
    for (const e of entries) {
      const full = path.join(dir, e.name);
      if (e.isDirectory()) {
        walk(full);
        continue;
      }
      try {
        const st = fs.lstatSync(full);
        found.set(full, { size: st.size, mtimeMs: st.mtimeMs });
      } catch {
        /* gone meanwhile */
      }
    }
  };
  for (const root of roots) walk(root);
  return found;
}

function readText(file) {
  try {
    return fs.readFileSync(file, 'utf8');
  } catch {
    return null;
  }
}

// One process from /proc: its parent, start time (with the pid, its identity), executable and command line.
function processInfo(pid) {
  const stat = readText(`/proc/${pid}/stat`);
  if (!stat) return null;
  // The name in parentheses may hold blanks and parentheses itself; the fields follow the last ")".
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  let exe = null;
  try {
    exe = fs.readlinkSync(`/proc/${pid}/exe`);
  } catch {
    /* a zombie or another user's */
  }
  const cmdline = (readText(`/proc/${pid}/cmdline`) || '').split('\0').filter((a) => a.length > 0);
  const comm = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
  return { pid, ppid: Number(fields[1]), start: fields[19], exe, cmdline, comm, state: fields[0] };
}

function hasEnvironment(pid, entry) {
  const text = readText(`/proc/${pid}/environ`);
  return !!text && text.split('\0').includes(entry);
}

// The process and everything below it, as "pid/start" -> processInfo. A process that left the tree
// (started detached, its parent gone) still counts when it carries the environment entry `marker`.
function processTree(rootPid, marker) {
  const all = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const info = processInfo(Number(name));
    if (info) all.set(info.pid, info);
  }
  const tree = new Map();
  const wanted = new Set([rootPid]);
  // Parents may have larger pids than their children after a wrap: repeat until nothing is added.
  for (let added = true; added;) {
    added = false;
    for (const info of all.values()) {
      if (!wanted.has(info.pid) && wanted.has(info.ppid)) {
        wanted.add(info.pid);
        added = true;
      }
    }
  }
  if (marker) {
    for (const info of all.values()) {
      if (!wanted.has(info.pid) && info.pid !== process.pid && hasEnvironment(info.pid, marker)) wanted.add(info.pid);
    }
  }
  for (const pid of wanted) {
    const info = all.get(pid);
    if (info) tree.set(`${pid}/${info.start}`, info);
  }
  return tree;
}

function socketInodes(pids) {
  const inodes = new Map();
  for (const pid of pids) {
    let fds;
    try {
      fds = fs.readdirSync(`/proc/${pid}/fd`);
    } catch {
      continue;
    }
    for (const fd of fds) {
      try {
        const m = /^socket:\[(\d+)\]$/.exec(fs.readlinkSync(`/proc/${pid}/fd/${fd}`));
        if (m) inodes.set(m[1], pid);
      } catch {
        /* closed meanwhile */
      }
    }
  }
  return inodes;
}

function ipv4(hex) {
  const [addr, port] = hex.split(':');
  const bytes = addr
    .match(/../g)
    .map((b) => parseInt(b, 16))
    .reverse();
  return `${bytes.join('.')}:${parseInt(port, 16)}`;
}

function ipv6(hex) {
  const [addr, port] = hex.split(':');
  // Four host-order 32-bit words.
  const words = addr.match(/.{8}/g).map((w) => w.match(/../g).reverse().join(''));
  const groups = words
    .join('')
    .match(/.{4}/g)
    .map((g) => g.replace(/^0+(?=.)/, ''));
  return `[${groups.join(':').replace(/(^|:)(0(:|$)){2,}/, '::')}]:${parseInt(port, 16)}`;
}

// The sockets the processes listen on: TCP in state LISTEN, UDP bound and unconnected, Unix with
// SO_ACCEPTCON. Answers "proto address" -> {pid, inode}, e.g. "tcp 127.0.0.1:5555", "unix @name".
function listeningSockets(pids) {
  const inodes = socketInodes(pids);
  const listening = new Map();
  const netDir = `/proc/${[...pids][0] || 'self'}/net`;
  const inet = (proto, decode, isListening) => {
    const text = readText(`${netDir}/${proto}`) || '';
    for (const line of text.split('\n').slice(1)) {
      const f = line.trim().split(/\s+/);
      if (f.length < 10) continue;
      const inode = f[9];
      if (!inodes.has(inode) || !isListening(f)) continue;
      listening.set(`${proto} ${decode(f[1])}`, { pid: inodes.get(inode), inode });
    }
  };
  inet('tcp', ipv4, (f) => f[3] === '0A');
  inet('tcp6', ipv6, (f) => f[3] === '0A');
  const unconnected = (f) => /^0+:0000$/.test(f[2]);
  inet('udp', ipv4, unconnected);
  inet('udp6', ipv6, unconnected);
  const unix = readText(`${netDir}/unix`) || '';
  for (const line of unix.split('\n').slice(1)) {
    const f = line.trim().split(/\s+/);
    if (f.length < 7) continue;
    const inode = f[6];
    if (!inodes.has(inode) || (parseInt(f[3], 16) & 0x10000) === 0) continue;
    listening.set(`unix ${f[7] || `inode ${inode}`}`, { pid: inodes.get(inode), inode });
  }
  return listening;
}

// The resident size of a process in bytes (VmRSS), null once it is gone.
function residentBytes(pid) {
  const m = /^VmRSS:\s+(\d+) kB$/m.exec(readText(`/proc/${pid}/status`) || '');
  return m ? Number(m[1]) * 1024 : null;
}

module.exports = { fileSnapshot, processTree, processInfo, listeningSockets, residentBytes };
