'use strict';
// An X server of the test's own; Xvfb picks a free display and tells it on a pipe (-displayfd).
const fs = require('node:fs');
const { startProcess } = require('./processes');

// screens: more X screens after the first, as [{width, height}]; args: further server options.
async function startXvfb({ width = 1280, height = 720, depth = 24, screens = [], args = [], timeoutMs = 15000 } = {}) {
  const more = screens.flatMap((s, i) => ['-screen', String(i + 1), `${s.width}x${s.height}x${depth}`]);
  const handle = startProcess(
    'Xvfb',
    [
      '-displayfd',
      '3',
      '-screen',
      '0',
      `${width}x${height}x${depth}`,
      ...more,
      ...args,
      '-nolisten',
      'tcp',
      '-noreset',
    ],
    { stdio: ['ignore', 'pipe', 'pipe', 'pipe'] }
  );
  const number = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(
      () => reject(new Error(`Xvfb gave no display within ${timeoutMs} ms: ${handle.output()}`)),
      timeoutMs
    );
    handle.child.stdio[3].on('data', (chunk) => {
      text += chunk;
      const m = /^(\d+)\n/.exec(text);
      if (m) {
        clearTimeout(timer);
        resolve(Number(m[1]));
      }
    });
    handle.exited.then((r) => {
      clearTimeout(timer);
      reject(new Error(`Xvfb ended (${r.code ?? r.signal}) before it was ready: ${handle.output()}`));
    });
  });
  const display = `:${number}`;
  return {
    display,
    width,
    height,
    process: handle,
    socketPath: `/tmp/.X11-unix/X${number}`,
    stop: () => handle.stop(3000),
    exists: () => fs.existsSync(`/tmp/.X11-unix/X${number}`),
  };
}

module.exports = { startXvfb };
