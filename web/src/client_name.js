// The name the page gives itself when it authenticates: the browser and its system, so the
// agent shows who is connected ("Chrome on Android").

const browsers = [
  // Order matters: these all carry "Chrome" or "Safari" too.
  [/\bEdg(?:e|A|iOS)?\//, 'Edge'],
  [/\bOPR\/|\bOpera\b/, 'Opera'],
  [/\bSamsungBrowser\//, 'Samsung Internet'],
  [/\bFirefox\/|\bFxiOS\//, 'Firefox'],
  [/\bCriOS\//, 'Chrome'],
  [/\bChromium\//, 'Chromium'],
  [/(?:\b|Headless)Chrome\//, 'Chrome'],
  [/\bSafari\//, 'Safari'],
];

const systems = [
  [/\bAndroid\b/, 'Android'],
  [/\biPad\b/, 'iPadOS'],
  [/\biPhone\b|\biPod\b/, 'iOS'],
  [/\bCrOS\b/, 'ChromeOS'],
  [/\bWindows\b/, 'Windows'],
  [/\bMacintosh\b|\bMac OS X\b/, 'macOS'],
  [/\bLinux\b|\bX11\b/, 'Linux'],
];

function firstMatch(table, text) {
  for (const [pattern, name] of table) if (pattern.test(text)) return name;
  return null;
}

// From a User-Agent string; `platform` (navigator.userAgentData.platform, where the browser
// has it) wins over the string, which some browsers freeze.
export function clientName(userAgent, platform) {
  const ua = userAgent || '';
  const browser = firstMatch(browsers, ua) || 'Browser';
  let system = platform ? firstMatch(systems, platform) || platform : null;
  system = system || firstMatch(systems, ua);
  return system ? `${browser} on ${system}` : browser;
}
