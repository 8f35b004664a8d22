'use strict';
// The program check: what its scan finds in shell, JavaScript and C++ text, and what it says of a program
// whose package deps.sh does not install (against this machine's real dpkg database).
const test = require('node:test');
const assert = require('node:assert/strict');
const check = require('../check-programs');

const programs = (findings) => [...findings.programs.keys()].sort();

function scanCppText(file, text) {
  const findings = new check.Findings();
  const src = check.stripCppComments(text);
  check.scanCpp(file, src, check.cppForwarders(new Map([[file, src]])), findings);
  return findings;
}

test('shell: command words through arrays, wrappers, substitutions, case, trap and sh -c', () => {
  const findings = new check.Findings();
  check.scanShell(
    `#!/usr/bin/env bash
# wmctrl in a comment starts nothing
run=(xvfb-run -a -s "-screen 0 64x64x24")
none=()
show() { tail -n 1 "$1"; }
"\${run[@]}" ctest -j2 2>/dev/null | grep -q ok || show log
"\${none[@]}" openbox --sm-disable
n=$(nproc 2>/dev/null || echo 4); x="$(timeout 5 xset q)"
case "$x" in
  *" on "*) xprop -root ;;
  *) ;;
esac
trap 'rm -f "$x"' EXIT
command -v gdb >/dev/null || echo "sudo apt-get install gdb"
printf '%s\\n' a b | xargs -P "$n" -I{} bash -c 'wc -c "{}"'
while read -r line; do :; done < <(xwininfo -root)
ZEPHYRION=1 exec ./build/zephyrion --help
`,
    'fixture.sh',
    findings
  );
  assert.deepEqual(programs(findings), [
    'bash',
    'ctest',
    'grep',
    'nproc',
    'openbox',
    'rm',
    'tail',
    'timeout',
    'wc',
    'xargs',
    'xprop',
    'xset',
    'xvfb-run',
    'xwininfo',
  ]);
  assert.deepEqual(findings.problems, []);
  assert.deepEqual(findings.programs.get('xset'), ['fixture.sh:8']);
});

test('shell: a command word the scan cannot name is a problem', () => {
  const findings = new check.Findings();
  check.scanShell('tool=$(pick)\n"$tool" --version\n', 'fixture.sh', findings);
  assert.deepEqual(programs(findings), ['pick']);
  assert.equal(findings.problems.length, 1);
  assert.match(findings.problems[0], /fixture\.sh:2: .*"\$tool"/);
});

test('JavaScript: the starters bound from child_process and the end-to-end library, and nothing else', () => {
  const findings = new check.Findings();
  check.scanJs(
    'tests/e2e/fixture.test.js',
    findings,
    `'use strict';
const { execFile: ef, spawn } = require('node:child_process');
const e2e = require('./lib');
const { run } = require('./lib/processes');
function local(args) { return args; }
// e2e.run('wmctrl', []) in a comment starts nothing
ef('ffprobe', ['-v', 'error'], () => {});
spawn(process.execPath, ['-e', '1']);
e2e.startProcess('setpriv', ['--reuid=1', '--', process.execPath, '-e', 'x']);
e2e.startProcess('sh', ['-c', 'sleep 1 & wait']);
run(\`xset\`, ['q']);
local(['not', 'a', 'program']);
e2e.sleep(5);
`
  );
  assert.deepEqual(programs(findings), ['ffprobe', 'node', 'setpriv', 'sh', 'sleep', 'xset']);
  assert.deepEqual(findings.problems, []);
});

test('JavaScript: a program in a variable is a problem until the check knows the expression', () => {
  const findings = new check.Findings();
  check.scanJs(
    'tests/e2e/fixture.test.js',
    findings,
    `const e2e = require('./lib');
const tool = pick();
e2e.run(tool, []);
e2e.run(\`x-\${tool}\`, []);
`
  );
  assert.deepEqual(programs(findings), []);
  assert.equal(findings.problems.length, 2);
  assert.match(findings.problems[0], /fixture\.test\.js:3: .*\(tool\)/);
});

test("C++: QProcess starts, helpers that forward their program, and the build's own programs", () => {
  const findings = scanCppText(
    'tests/unit/fixture.cpp',
    `
inline QString runTool(const QString& program, const QStringList& arguments)
{
  QProcess process;
  process.start(program, arguments);
  return {};
}
void f()
{
  QElapsedTimer timer;
  timer.start();
  QProcess child;
  child.start(QStringLiteral("ffmpeg"), {QStringLiteral("-y")}); // QProcess::execute("gdb") in a comment
  QProcess::execute(QStringLiteral("chattr"), {});
  QProcess::execute(QStringLiteral(ZEPHYRION_XCLOSE), {});
  child.start(QCoreApplication::applicationFilePath(), {});
  runTool(QStringLiteral("xdotool"), {});
  auto* later = new QProcess(this);
  later->start(QStringLiteral("wmctrl"), {});
  helper().start("openbox", {});
  const QStringList args{QStandardPaths::findExecutable(QStringLiteral("node"))};
  child.start(someone, args);
}
`
  );
  assert.deepEqual(programs(findings), ['chattr', 'ffmpeg', 'node', 'openbox', 'wmctrl', 'xdotool']);
  assert.equal(findings.problems.length, 1);
  assert.match(findings.problems[0], /fixture\.cpp:22: .*\(someone\)/);
});

test('a program whose package deps.sh does not install fails, naming the program and the package', () => {
  const findings = new check.Findings();
  findings.add('xprop', 'fixture.sh:1');
  findings.add('sh', 'fixture.sh:2');
  const listed = check.depsList();
  assert.deepEqual(check.check({ findings, listed }).problems, []);

  const { problems } = check.check({ findings, listed: listed.filter((p) => p !== 'x11-utils') });
  assert.equal(problems.length, 1);
  assert.match(problems[0], /^xprop \(started at fixture\.sh:1\) comes from the Debian package x11-utils, /);
  assert.match(problems[0], /add x11-utils to its list/);
});

test('a program that no package installed fails', () => {
  const findings = new check.Findings();
  findings.add('zephyrion-no-such-program', 'fixture.sh:1');
  const { problems } = check.check({ findings, listed: check.depsList() });
  assert.equal(problems.length, 1);
  assert.match(problems[0], /^zephyrion-no-such-program \(started at fixture\.sh:1\) is not installed/);
});
