'use strict';
// The page-facing player through the real program and the demo web client: default tracks at the
// preloaded hook, track switches, seeking, pause events, volume, mute, subtitle offset, rate and aspect,
// full screen through the host command, an external subtitle, the stats, the audio player's fade-out,
// and raw libmpv commands from the page that may pause but never start a program.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const e2e = require('./lib');

const skip = e2e.skipUnlessProgram();
const PLAYER = 'playbackManager._currentPlayer';

// A native player call from the page, answered through its callback.
function native(session, method, ...args) {
  return session.evaluate(
    `new Promise((resolve) => window.api.player.${method}(` +
      `${args.map((a) => JSON.stringify(a)).join(', ')}${args.length ? ', ' : ''}resolve))`
  );
}

// Log lines written after a mark; libmpv's own lines carry its module name ("cplayer: ...").
function linesSince(session, mark) {
  return session.readLog().slice(mark);
}

function waitForLine(session, mark, pattern, what, timeoutMs = 10000) {
  return e2e.waitFor(() => linesSince(session, mark).find((l) => pattern.test(l)), { what, timeoutMs });
}

// libmpv lists the tracks with "(+)" on the selected ones whenever the selection changes.
async function selectedTracks(session, mark, what) {
  const pick = () => {
    const lines = linesSince(session, mark);
    const audio = lines.filter((l) => /cplayer: +\(\+\) Audio --aid=\d+/.test(l)).pop();
    const subs = lines.filter((l) => /cplayer: +\(\+\) Subs +--sid=\d+/.test(l)).pop();
    return (
      audio && {
        aid: Number(/--aid=(\d+)/.exec(audio)[1]),
        sid: subs ? Number(/--sid=(\d+)/.exec(subs)[1]) : null,
        subsLine: subs || '',
      }
    );
  };
  return e2e.waitFor(pick, { what, timeoutMs: 10000 });
}

async function startVideo(session, id) {
  await session.evaluate(`demoClient.play(${JSON.stringify(id)}).then(() => true)`);
  await session.waitForExpression(
    `(() => { const n = demoClient.state().nowPlaying;
    return n.itemId === ${JSON.stringify(id)} && n.state === "Playing" && n.playerId; })()`,
    { timeoutMs: 20000 }
  );
}

async function withSession(t) {
  const session = await e2e.startSession({});
  t.after(() => session.stop());
  await session.waitForExpression('window.demoClient && document.readyState === "complete"', { timeoutMs: 30000 });
  await session.evaluate('demoClient.ready');
  return session;
}

test(
  'a video with two audio and two subtitle tracks: tracks, transport, volume, delays, rate, aspect, full screen',
  { skip, timeout: 120000 },
  async (t) => {
    const session = await withSession(t);
    await session.diagnose(async () => {
      // movie-50: audio eng, spa (default); subtitles eng (default), ger.
      let mark = session.readLog().length;
      await startVideo(session, 'movie-50');
      assert.equal((await session.clientState()).nowPlaying.playerId, 'mpvvideoplayer');
      let tracks = await selectedTracks(session, mark, 'the default tracks');
      assert.deepEqual([tracks.aid, tracks.sid], [2, 1]);
      assert.ok(linesSince(session, mark).some((l) => /cplayer: Set property: aid=2 -> 1$/.test(l)));

      // Switching through the web client's stream indexes.
      mark = session.readLog().length;
      await session.evaluate(`${PLAYER}.setAudioStreamIndex(1); ${PLAYER}.setSubtitleStreamIndex(4); true`);
      await e2e.waitFor(
        async () => {
          const now = await selectedTracks(session, mark, 'switched tracks');
          return now.aid === 1 && now.sid === 2;
        },
        { what: 'audio 1 and subtitle 2 selected' }
      );
      mark = session.readLog().length;
      await session.evaluate(`${PLAYER}.setSubtitleStreamIndex(-1); true`);
      await waitForLine(session, mark, /cplayer: Set property: sid="no" -> 1$/, 'subtitles off');

      // Seeking.
      await session.evaluate(`${PLAYER}.currentTime(5000); true`);
      await e2e.waitFor(
        async () => {
          const position = await native(session, 'getPosition');
          return position >= 4900 && position < 6500;
        },
        { what: 'the position after the seek' }
      );
      assert.equal(await native(session, 'getDuration'), 8);

      // Pause and unpause reach libmpv, and the page hears of both.
      await session.evaluate(`window.heard = []; for (const name of ["pause", "unpause", "playing"])
        Events.on(${PLAYER}, name, () => heard.push(name)); true`);
      mark = session.readLog().length;
      await session.evaluate(`${PLAYER}.pause(); true`);
      await session.waitForExpression('heard.includes("pause")');
      await waitForLine(session, mark, /Entering state: paused/, 'libmpv paused');
      assert.equal(await session.evaluate(`${PLAYER}.paused()`), true);
      const before = await native(session, 'getPosition');
      await e2e.sleep(500);
      assert.equal(await native(session, 'getPosition'), before, 'the position stands still while paused');
      // The seek's own "playing" may come late: only what follows the unpause counts.
      await session.evaluate(`heard.length = 0; ${PLAYER}.unpause(); true`);
      await session.waitForExpression('heard.join().startsWith("unpause,playing")');
      await waitForLine(session, mark, /Entering state: playing/, 'libmpv playing again');

      // Volume and mute, read back from libmpv.
      await session.evaluate(`${PLAYER}.setVolume(37); true`);
      await e2e.waitFor(async () => (await native(session, 'volume')) === 37, { what: 'volume 37' });
      await session.evaluate(`${PLAYER}.setMute(true); true`);
      await e2e.waitFor(() => native(session, 'muted'), { what: 'muted' });
      await session.evaluate(`${PLAYER}.setMute(false); true`);
      await e2e.waitFor(async () => !(await native(session, 'muted')), { what: 'not muted' });

      // Subtitle offset, playback rate and the aspect ratio setting.
      mark = session.readLog().length;
      await session.evaluate(`window.rates = []; api.player.playbackRateChanged.connect((r) => rates.push(r));
        ${PLAYER}.setSubtitleOffset(1.5); ${PLAYER}.setPlaybackRate(1.25); ${PLAYER}.setAspectRatio("stretch"); true`);
      await waitForLine(session, mark, /cplayer: Set property: sub-delay=1\.500000 -> 1$/, 'the subtitle delay');
      await waitForLine(session, mark, /cplayer: Set property: speed=1\.250000 -> 1$/, 'the speed');
      await session.waitForExpression('rates.includes(1.25)');
      await waitForLine(session, mark, /cplayer: Set property: keepaspect=false -> 1$/, 'the stretched picture');
      await e2e.waitFor(() => session.readSettings().sections?.video?.aspect === 'stretch', {
        what: 'the stored aspect',
      });
      assert.equal(await session.evaluate(`${PLAYER}.getAspectRatio()`), 'stretch');
      mark = session.readLog().length;
      await session.evaluate(`${PLAYER}.setAspectRatio("force_4_3"); true`);
      await waitForLine(session, mark, /cplayer: Set property: video-aspect-override="4:3" -> 1$/, 'the 4:3 override');
      await waitForLine(session, mark, /cplayer: Set property: keepaspect=true -> 1$/, 'the kept aspect');

      // The stats the web client shows.
      const stats = await session.evaluate(`Promise.resolve(${PLAYER}.getStats())`);
      const media = stats.categories.find((c) => c.type === 'media');
      assert.ok(media, JSON.stringify(stats));
      assert.ok(
        media.stats.some((s) => s.value === 'http'),
        JSON.stringify(media)
      );

      // Full screen from the player goes through the host command.
      mark = session.readLog().length;
      await session.evaluate(`${PLAYER}.toggleFullscreen(); true`);
      await waitForLine(session, mark, /Got host command: "fullscreen"/, 'the host command');
      await e2e.waitFor(() => session.evaluate('new Promise((r) => api.window.isFullScreen(r))'), {
        what: 'full screen',
      });
      await session.waitForExpression(`${PLAYER}.isFullscreen() === true`);

      // An external subtitle: episode-25's default subtitle is a file of its own on the server.
      mark = session.readLog().length;
      await startVideo(session, 'episode-25');
      tracks = await selectedTracks(session, mark, 'the external subtitle');
      assert.equal(tracks.sid, 3);
      assert.match(tracks.subsLine, /'Stream\.srt' \(subrip\) \(external\)/);
      assert.ok(
        linesSince(session, mark).some((l) => /Opening http:.*\/Videos\/episode-25\/Subtitles\/4\/Stream\.srt/.test(l))
      );
    });
  }
);

test(
  'raw libmpv commands from the page: "set pause yes" pauses, "run" starts nothing',
  { skip, timeout: 120000 },
  async (t) => {
    const session = await withSession(t);
    await session.diagnose(async () => {
      await startVideo(session, 'movie-23976');
      const marker = path.join(session.dir, 'started-by-the-page');

      let mark = session.readLog().length;
      for (const text of [
        `run touch ${marker}`,
        `no-osd run touch ${marker}`,
        `set mute no; run touch ${marker}`,
        `subprocess touch,${marker} no`,
      ]) {
        await native(session, 'userCommand', text);
      }
      // Through the host command as well, which the page reaches over the input object.
      await session.evaluate(`new Promise((r) => api.input.executeActions(["host:player run touch ${marker}"], r))`);
      await e2e.waitFor(
        () =>
          linesSince(session, mark).filter((l) =>
            /\[warning\].*PlayerComponent::userCommand: refused "(run|subprocess)"/.test(l)
          ).length === 5,
        { what: 'five refusals' }
      );

      await native(session, 'userCommand', 'set pause yes');
      await session.waitForExpression('demoClient.state().nowPlaying.state === "Paused"');
      await waitForLine(session, mark, /Entering state: paused/, 'libmpv paused');
      await native(session, 'userCommand', 'set pause no');
      await session.waitForExpression('demoClient.state().nowPlaying.state === "Playing"');

      // Long after any started program would have run.
      assert.equal(fs.existsSync(marker), false);
      assert.ok(!linesSince(session, mark).some((l) => /Starting subprocess|run: /.test(l)));
    });
  }
);

test('a music item plays with the audio player and fades out on stop', { skip, timeout: 120000 }, async (t) => {
  const session = await withSession(t);
  await session.diagnose(async () => {
    await session.evaluate(`demoClient.play("track-2").then(() => true)`);
    await session.waitForExpression(
      `(() => { const n = demoClient.state().nowPlaying;
      return n.itemId === "track-2" && n.state === "Playing" && n.playerId === "mpvaudioplayer"; })()`,
      { timeoutMs: 20000 }
    );
    await e2e.waitFor(async () => (await native(session, 'volume')) === 100, { what: 'full volume' });

    const mark = session.readLog().length;
    await session.evaluate('demoClient.command("stop")');
    await session.waitForExpression('demoClient.state().nowPlaying.state === "None"', { timeoutMs: 10000 });
    await waitForLine(
      session,
      mark,
      /cplayer: Set property: pause=true -> 1$|cplayer: Set property: pause="yes" -> 1$|Entering state: paused/,
      'the pause after the fade'
    );

    const volumes = linesSince(session, mark)
      .map((l) => /cplayer: Set property: volume=(\d+) -> 1$/.exec(l))
      .filter(Boolean)
      .map((m) => Number(m[1]));
    // Down by 15 every 100 ms to 0, then back to the volume before the fade.
    assert.deepEqual(volumes, [85, 70, 55, 40, 25, 10, 0, 100]);
  });
});
