#!/usr/bin/env node
'use strict';
// `node testing/demo-server [--port N] [--https] [--https-port N] [--media-dir DIR] [--no-prepare] [--verbose]`
const server = require('./lib/server');
const { startDemoServer, DEFAULT_PORT } = server;

function usage(message) {
  if (message) process.stderr.write(`demo-server: ${message}\n`);
  process.stderr.write(
    'usage: node testing/demo-server [--port N] [--https] [--https-port N] [--media-dir DIR] ' +
      '[--no-prepare] [--verbose]\n'
  );
  process.exit(message ? 2 : 0);
}

function parsePort(text, name) {
  if (!/^\d+$/.test(text || '') || Number(text) > 65535) usage(`${name} needs a port number (0 to 65535)`);
  return Number(text);
}

function parseArgs(argv) {
  const opts = {
    port: DEFAULT_PORT,
    https: false,
    httpsPort: 0,
    mediaDir: undefined,
    prepareMedia: true,
    verbose: false,
  };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--port') opts.port = parsePort(argv[++i], a);
    else if (a === '--https') opts.https = true;
    else if (a === '--https-port') {
      opts.https = true;
      opts.httpsPort = parsePort(argv[++i], a);
    } else if (a === '--media-dir') {
      if (!argv[i + 1]) usage('--media-dir needs a folder');
      opts.mediaDir = argv[++i];
    } else if (a === '--no-prepare') opts.prepareMedia = false;
    else if (a === '--verbose') opts.verbose = true;
    else if (a === '--help' || a === '-h') usage();
    else usage(`unknown argument ${a}`);
  }
  return opts;
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  const log = opts.verbose ? (line) => process.stderr.write(`${line}\n`) : () => {};
  let server;
  try {
    server = await startDemoServer({ ...opts, log });
  } catch (err) {
    process.stderr.write(`demo-server: cannot start: ${err.message}\n`);
    process.exit(1);
  }
  process.stdout.write(`Demo server listening on ${server.url}\n`);
  process.stdout.write(`Web client: ${server.webClientUrl}\n`);
  if (server.httpsUrl) process.stdout.write(`HTTPS on ${server.httpsUrl} (CA certificate ${server.caFile})\n`);
  let stopping = false;
  const stop = () => {
    if (stopping) return;
    stopping = true;
    server.close().then(
      () => process.exit(0),
      () => process.exit(1)
    );
  };
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
  process.on('SIGHUP', stop);
}

if (require.main === module) main();
else module.exports = server;
