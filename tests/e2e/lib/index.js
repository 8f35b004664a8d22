'use strict';
// The end-to-end test library: everything a test needs to drive the real program.
const session = require('./session');
const processes = require('./processes');
const { startXvfb } = require('./xvfb');
const devtools = require('./devtools');
const { WebSocketClient } = require('./websocket');
const inputSocket = require('./input-socket');
const screen = require('./screen');
const files = require('./files');
const demoServer = require('../../../testing/demo-server');

module.exports = {
  // sessions
  startSession: session.startSession,
  Session: session.Session,
  findProgram: session.findProgram,
  skipUnlessProgram: session.skipUnlessProgram,
  freePort: session.freePort,
  REPO: session.REPO,
  // pieces
  startDemoServer: demoServer.startDemoServer,
  startXvfb,
  startProcess: processes.startProcess,
  stopProcess: processes.stopProcess,
  groupAlive: processes.groupAlive,
  killGroup: processes.killGroup,
  run: processes.run,
  sleep: processes.sleep,
  DevToolsClient: devtools.DevToolsClient,
  waitForPage: devtools.waitForPage,
  listTargets: devtools.listTargets,
  WebSocketClient,
  connectInputSocket: inputSocket.connectInputSocket,
  InputSocketClient: inputSocket.InputSocketClient,
  screenshot: screen.screenshot,
  Screenshot: screen.Screenshot,
  colourNear: screen.colourNear,
  PROFILE_ID: files.PROFILE_ID,
  writeConfigDir: files.writeConfigDir,
  readSettings: files.readSettings,
  readLog: files.readLog,
  waitForLog: files.waitForLog,
  readJournal: files.readJournal,
  journalCalls: files.journalCalls,
  waitForJournal: files.waitForJournal,
  waitFor: files.waitFor,
  // the demo library's colours and items, for pixel checks and expectations
  demoLibrary: require('../../../testing/demo-server/lib/library'),
};
