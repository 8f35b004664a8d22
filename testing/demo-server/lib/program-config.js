'use strict';
// A Zephyrion data directory (--config-dir) whose one profile loads a given web-client address.
const fs = require('node:fs');
const path = require('node:path');

const PROFILE_ID = 'e2e0c0ffee0000000000000000000001';
const SETTINGS_FILE = 'marlowen-desktop.conf';

function writeJson(file, value) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const tmp = `${file}.tmp-${process.pid}`;
  fs.writeFileSync(tmp, `${JSON.stringify(value, null, 2)}\n`);
  fs.renameSync(tmp, file);
}

function profilePaths(dir, profileId) {
  const profileDir = path.join(dir, 'profiles', profileId);
  return {
    configDir: dir,
    profileId,
    profileDir,
    settingsFile: path.join(profileDir, SETTINGS_FILE),
    logsDir: path.join(profileDir, 'logs'),
    logFile: path.join(profileDir, 'logs', 'Zephyrion.log'),
  };
}

function checkId(profileId) {
  if (!/^[0-9a-f]{32}$/.test(profileId)) throw new Error('a profile id is 32 lower-case hexadecimal digits');
}

// Writes a fresh data directory: profiles.json, the profile and its settings file
// (sections merged over the web-client address).
function writeConfigDir(dir, { webClientUrl, profileName = 'Default', sections = {}, profileId = PROFILE_ID } = {}) {
  checkId(profileId);
  const paths = profilePaths(dir, profileId);
  const merged = JSON.parse(JSON.stringify(sections));
  if (webClientUrl) merged.path = { ...(merged.path || {}), startupurl_desktop: webClientUrl };
  writeJson(path.join(dir, 'profiles.json'), { defaultProfile: profileId });
  writeJson(path.join(paths.profileDir, 'profile.json'), { name: profileName });
  writeJson(paths.settingsFile, { sections: merged, version: 7 });
  return paths;
}

// Points an existing data directory (or a new one) at webClientUrl and keeps every other setting.
function ensureConfigDir(dir, webClientUrl) {
  let profileId = PROFILE_ID;
  try {
    const current = JSON.parse(fs.readFileSync(path.join(dir, 'profiles.json'), 'utf8')).defaultProfile;
    if (typeof current === 'string' && /^[0-9a-f]{32}$/.test(current)) profileId = current;
  } catch {
    /* a new directory */
  }
  const paths = profilePaths(dir, profileId);
  let settings;
  try {
    settings = JSON.parse(fs.readFileSync(paths.settingsFile, 'utf8'));
  } catch {
    return writeConfigDir(dir, { webClientUrl, profileId });
  }
  if (!settings || typeof settings !== 'object' || typeof settings.sections !== 'object' || !settings.sections) {
    throw new Error(`${paths.settingsFile} is not a settings file; remove it or choose another folder`);
  }
  settings.sections.path = { ...(settings.sections.path || {}), startupurl_desktop: webClientUrl };
  writeJson(paths.settingsFile, settings);
  writeJson(path.join(dir, 'profiles.json'), { defaultProfile: profileId });
  if (!fs.existsSync(path.join(paths.profileDir, 'profile.json'))) {
    writeJson(path.join(paths.profileDir, 'profile.json'), { name: 'Default' });
  }
  return paths;
}

if (require.main === module) {
  const [dir, url] = process.argv.slice(2);
  if (!dir || !url) {
    process.stderr.write('usage: node program-config.js CONFIG_DIR WEB_CLIENT_URL\n');
    process.exit(2);
  }
  try {
    ensureConfigDir(path.resolve(dir), url);
  } catch (err) {
    process.stderr.write(`program-config: ${err.message}\n`);
    process.exit(1);
  }
}

module.exports = { PROFILE_ID, SETTINGS_FILE, writeConfigDir, ensureConfigDir, profilePaths };
