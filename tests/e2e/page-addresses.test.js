'use strict';
// Addresses and options a server's page gives the player: libmpv's own streams (filter graphs that
// write files) and file-writing sound outputs are refused with one warning each, while http media,
// http subtitles and ordinary outputs still work.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const e2e = require('./lib');

const skip = e2e.skipUnlessProgram();

function linesSince(session, mark, pattern) {
  return session
    .readLog()
    .slice(mark)
    .filter((l) => pattern.test(l));
}

test(
  'page-given addresses reach libmpv only as http, and the other options cannot make it write files',
  { skip, timeout: 180000 },
  async (t) => {
    const session = await e2e.startSession({});
    t.after(() => session.stop());
    await session.waitForExpression('window.demoClient && document.readyState === "complete"', { timeoutMs: 30000 });
    await session.evaluate('demoClient.ready');
    const watched = path.join(session.dir, 'watched');
    fs.mkdirSync(watched);
    // Where libmpv's sound-file output and relative names would land.
    const workingDir = process.cwd();
    const dumps = () => ['audiodump.wav', 'x.txt'].filter((f) => fs.existsSync(path.join(workingDir, f)));
    const before = dumps();
    await session.diagnose(async () => {
      await session.evaluate('demoClient.play("episode-25").then(() => true)');
      await session.waitForExpression('demoClient.state().nowPlaying.state === "Playing"', { timeoutMs: 20000 });

      // Stream selectors and loads with libmpv's own protocols.
      const graph = (name) => `av://lavfi:sine=d=1,ametadata=mode=print:file=${path.join(watched, name)}`;
      const refusals = [
        ['setSubtitleStream', `#,${graph('sub.txt')}`, 'reselectStream'],
        ['setAudioStream', `#,${graph('audio.txt')}`, 'reselectStream'],
      ];
      const refuse = async (method, address, caller) => {
        const mark = session.readLog().length;
        const args = method === 'load' ? [address, { autoplay: true }, {}] : [address];
        await session.callNative('player', method, ...args);
        await e2e.waitFor(
          () => linesSince(session, mark, new RegExp(`PlayerComponent::${caller}: refused address`)).length,
          { what: `the refusal of ${method}(${address})`, timeoutMs: 5000 }
        );
        assert.equal(linesSince(session, mark, /refused address/).length, 1, `${method}: one warning`);
      };
      for (const [method, address, caller] of refusals) await refuse(method, address, caller);
      await e2e.sleep(1500);
      assert.deepEqual(fs.readdirSync(watched), [], 'no file written by a filter graph');
      // The film plays on.
      assert.equal(await session.evaluate('demoClient.state().nowPlaying.state'), 'Playing');

      // The same road with an http subtitle adds it.
      const stream = await session.evaluate(`fetch('/Items/episode-25').then((r) => r.json())
        .then((info) => info.MediaSources[0].MediaStreams.find((s) => s.Type === 'Subtitle' && s.IsExternal))`);
      const subMark = session.readLog().length;
      const subtitlePath = `/Videos/episode-25/Subtitles/${stream.Index}/Stream.srt`;
      await session.callNative('player', 'setSubtitleStream', `#,${session.server.url}${subtitlePath}`);
      // libmpv fetched it from the server.
      await e2e.waitFor(() => session.server.requestsTo(subtitlePath).length, {
        what: 'the http subtitle fetched',
        timeoutMs: 10000,
      });
      assert.equal(linesSince(session, subMark, /refused/).length, 0);

      // A refused load reaches the page as a failed item.
      const loadMark = session.readLog().length;
      await refuse('load', `${graph('load.txt')},anull@h`, 'load');
      await refuse('load', 'av://lavfi:sine=d=1,ametadata=mode=print:file=x.txt,anull@h', 'load');
      await refuse('load', 'file:///etc/passwd', 'load');
      await e2e.waitFor(() => linesSince(session, loadMark, /media error: This address cannot be played\./).length, {
        what: 'the page told of the refused load',
        timeoutMs: 5000,
      });
      await e2e.sleep(1500);
      assert.deepEqual(fs.readdirSync(watched), [], 'no file written by a loaded filter graph');
      assert.deepEqual(dumps(), before, 'nothing written into the working folder');

      // Sound outputs that write a file, in libmpv's object-list spellings, are refused; an ordinary
      // output passes.
      for (const conf of ['ao=@x:pcm', 'ao=null,@y:pcm', 'options/ao=@z:pcm', 'ao=pcm=', 'profile=encoding']) {
        const mark = session.readLog().length;
        await session.callNative('settings', 'setValue', 'other', 'other_conf', conf);
        await e2e.waitFor(
          () => linesSince(session, mark, /PlayerComponent::setOtherConfiguration: refused option/).length,
          { what: `the refusal of ${conf}`, timeoutMs: 5000 }
        );
      }
      let mark = session.readLog().length;
      await session.callNative('settings', 'setValue', 'other', 'other_conf', 'ao=pulse,null');
      await e2e.waitFor(() => linesSince(session, mark, /Set property: ao="pulse,null" -> 1/).length, {
        what: 'the ordinary output set',
        timeoutMs: 5000,
      });
      assert.equal(linesSince(session, mark, /refused option/).length, 0);
      mark = session.readLog().length;
      await session.callNative('settings', 'setValue', 'other', 'other_conf', '');
      await session.evaluate('demoClient.play("movie-23976").then(() => true)');
      await session.waitForExpression('demoClient.state().nowPlaying.state === "Playing"', { timeoutMs: 20000 });
      await e2e.sleep(1000);
      assert.deepEqual(dumps(), before, 'no sound file written on playback');
    });
  }
);
