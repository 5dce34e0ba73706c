#!/usr/bin/env node
// Writes the differential corpus for the URL parser: one JSON object per
// line with the input (and a base for relative cases) and what Node's
// WHATWG `URL` makes of it. The unit test parses every input with our
// parser and compares field by field.
//
//   node gen_corpus.js <out.jsonl> [structured-count]
//
// The generator is deterministic (fixed seed), so a mismatch reproduces.
//
// International domain names: both sides use UTS #46, our parser through
// ICU. Hosts mix every kind of script a link may carry: left-to-right and
// right-to-left letters, combining marks, joiners, symbols and emoji,
// full-width forms and the other full stops. The characters are all from
// Unicode 15.0 or older, so Node's tables and the system's ICU agree on
// them. Node's engine skips two checks that UTS #46 and the URL Standard
// make (the bidi rule, CheckBidi, and the validity of an xn-- label's
// Punycode): where it accepts a host that fails one of them, the case is
// written as refused, with Node's answer and the reason beside it.

'use strict';

const fs = require('fs');
const url = require('url');

const out = process.argv[2];
if (!out) {
  console.error('usage: node gen_corpus.js <out.jsonl> [structured-count]');
  process.exit(2);
}
const structuredCount = Number(process.argv[3] || 24000);

// mulberry32
let seed = 0x5eed1e55;
function random() {
  seed = (seed + 0x6d2b79f5) | 0;
  let t = seed;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const int = (n) => Math.floor(random() * n);
const pick = (list) => list[int(list.length)];
const chance = (p) => random() < p;
const repeat = (n, f) => Array.from({ length: n }, f).join('');

// --- the characters of international domain names ---

function range(from, to, step = 1) {
  const out = [];
  for (let cp = from; cp <= to; cp += step) out.push(String.fromCodePoint(cp));
  return out;
}

// Latin-1 and Latin Extended-A, Greek, Cyrillic, a sample of the large
// ideograph and Hangul blocks, kana, and the full-width ASCII forms.
const ltrChars = [
  ...range(0xa0, 0x17f), ...range(0x370, 0x3ff), ...range(0x400, 0x52f), ...range(0x3041, 0x30ff),
  ...range(0x4e00, 0x9fff, 97), ...range(0xac00, 0xd7a3, 89), ...range(0xff01, 0xff5e),
  // Devanagari letters, the virama and its digits.
  ...range(0x905, 0x939, 3), '\u094d', '\u0966', '\u0967',
];
// Right-to-left: Hebrew and Arabic letters, Arabic-Indic and extended
// Arabic-Indic digits, Syriac and Thaana letters, Hebrew presentation
// forms (mapped).
const rtlChars = [
  ...range(0x5d0, 0x5ea), ...range(0x621, 0x64a), ...range(0x660, 0x669), ...range(0x6f0, 0x6f9),
  ...range(0x710, 0x72f, 3), ...range(0x780, 0x7a5, 4), '\ufb2a', '\ufb4f', '\u0671', '\u067e', '\u06a9',
];
// Combining marks of several scripts, including marks that compose with
// the letter before them under NFC.
const markChars = ['\u0300', '\u0301', '\u0308', '\u0327', '\u0338', '\u0483', '\u05b0', '\u05bc', '\u064b',
  '\u0651', '\u0654', '\u0670', '\u093c', '\u20dd', '\u3099'];
// Symbols and emoji, the joiners and other invisibles, and the full stops
// that map to ".".
const symbolChars = ['\u2603', '\u2665', '\u263a', '\u00a9', '\u2122', '\u2460', '\u2168', '\u2260', '\u3300',
  '\u2121', '\u{1f600}', '\u{1f4a9}', '\u{1f1fa}', '\u{1f44d}\u{1f3fd}', '\u2764\ufe0f', '\u{1f468}\u200d\u{1f469}'];
const invisibleChars = ['\u200c', '\u200d', '\u00ad', '\u200b', '\u2060', '\ufeff', '\ufe0f', '\u034f', '\u180b'];
const dotChars = ['\u3002', '\uff0e', '\uff61'];
const domainChars = [...ltrChars, ...rtlChars, ...markChars, ...symbolChars, ...invisibleChars];
// Non-ASCII characters that every browser refuses in a domain.
const refusedInDomain = ['\ufffd', '\u0080', '\u009f', '\ufdd0', '\uffff'];

// Words built to meet or break the bidi and joiner rules.
const ruleWords = [
  '\u05d0\u05d1', '\u05d0a', 'a\u05d0', '\u05d01', '1\u05d0', '\u05d0\u0661', '\u05d0-\u05d1', '\u05d0\u05b0',
  '\u0645\u062b\u0627\u0644', '\u0645\u0661\u0662', '\u0645\u06f1', '\u0645\u0661\u06f1', '\u0661\u0645',
  '\u0645\u0651', '\u0645.', '\u0645\u2603', 'a\u0301', '\u0301a', 'a\u0645b', 'ab1', 'a-', '\u05d0-',
  'a\u200cb', 'a\u200db', '\u0915\u094d\u200c\u0937', '\u0915\u094d\u200d\u0937', '\u0628\u200c\u0628',
  '\u0644\u200c\u0627', '\u200c', '\u200d', 'a\u094d\u200c', '\u0628\u200c\u0628\u200c\u0628',
];

// --- the bidi rule (RFC 5893), for finding where Node skips it ---

// The bidi class of a character as it comes out of the UTS #46 mapping, or
// null where this table does not know it.
function bidiClass(ch) {
  const cp = ch.codePointAt(0);
  if (/[a-z]/.test(ch)) return 'L';
  if (/[0-9]/.test(ch) || (cp >= 0x6f0 && cp <= 0x6f9) || cp === 0xb2 || cp === 0xb3 || cp === 0xb9) return 'EN';
  if (ch === '-' || ch === '+') return 'ES';
  if (ch === '#' || ch === '$' || ch === '%' || cp === 0xa2 || cp === 0xa3 || cp === 0xa4 || cp === 0xa5 ||
      cp === 0xb0 || cp === 0xb1) return 'ET';
  if (ch === ',' || ch === '.' || ch === '/' || ch === ':' || cp === 0xa0) return 'CS';
  if (cp === 0x200c || cp === 0x200d || cp === 0xad) return 'BN';
  if ((cp >= 0x660 && cp <= 0x669) || cp === 0x66b || cp === 0x66c) return 'AN';
  if (/\p{Mn}|\p{Me}/u.test(ch)) return 'NSM';
  if (/\p{Script=Hebrew}/u.test(ch) && /\p{L}/u.test(ch)) return 'R';
  if (/[\p{Script=Arabic}\p{Script=Syriac}\p{Script=Thaana}]/u.test(ch) && /\p{L}/u.test(ch)) return 'AL';
  if (cp === 0x640) return 'AL';
  if (cp < 0x80) return 'ON';
  if ((/\p{L}|\p{Mc}|\p{Nd}/u.test(ch) && cp < 0x590) || cp === 0x482 || cp === 0x30fc) return 'L';
  if (/\p{P}|\p{S}/u.test(ch) && cp < 0x590) return 'ON';
  if (/[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Hangul}\p{Script=Devanagari}]/u.test(ch) &&
      /\p{L}|\p{Mc}|\p{Nd}|\p{Lm}/u.test(ch)) return 'L';
  if (/\p{P}|\p{S}/u.test(ch) && cp >= 0x2000) return 'ON';
  return null;
}

// Whether Node's (accepted) host breaks the bidi rule; null where a
// character's class is unknown here.
function breaksBidiRule(hostname) {
  const labels = hostname.split('.').map((l) => Array.from(url.domainToUnicode(l) || l));
  const classes = labels.map((l) => l.map(bidiClass));
  if (classes.some((l) => l.includes(null))) return null;
  const rtl = (c) => c === 'R' || c === 'AL' || c === 'AN';
  if (!classes.some((l) => l.some(rtl))) return false;
  for (const l of classes) {
    if (l.length === 0) continue;
    const trimmed = [...l];
    while (trimmed.length > 0 && trimmed[trimmed.length - 1] === 'NSM') trimmed.pop();
    const last = trimmed[trimmed.length - 1];
    if (l[0] === 'R' || l[0] === 'AL') {
      const allowed = ['R', 'AL', 'AN', 'EN', 'ES', 'CS', 'ET', 'ON', 'BN', 'NSM'];
      if (!l.every((c) => allowed.includes(c))) return true;
      if (!['R', 'AL', 'EN', 'AN'].includes(last)) return true;
      if (l.includes('EN') && l.includes('AN')) return true;
    } else if (l[0] === 'L') {
      const allowed = ['L', 'EN', 'ES', 'CS', 'ET', 'ON', 'BN', 'NSM'];
      if (!l.every((c) => allowed.includes(c))) return true;
      if (!['L', 'EN'].includes(last)) return true;
    } else {
      return true;
    }
  }
  return false;
}

// --- building blocks ---

const schemes = [
  'http', 'https', 'HTTP', 'hTTpS', 'ws', 'wss', 'WSS', 'ftp', 'FTP', 'file', 'FILE', 'File',
  'mailto', 'data', 'javascript', 'about', 'blob', 'foo', 'web+demo', 'a1+-.b', 'x', 'git+ssh',
  'Non-Spec', 'tel', 'urn',
];
const badSchemes = ['1http', '+x', 'ht tp', 'ht%74p', 'é', '-a', '.a', ''];
const afterScheme = ['//', '//', '//', '//', '/', '', '///', '\\\\', '/\\', '\\/', '\\', '////', ' //', '/./'];

const userinfos = [
  '', '', '', '', 'user@', 'user:pass@', ':@', '@', 'u:@', ':p@', 'a@b@', 'us%40er:p:w@', 'ü:ö@',
  'a b:c d@', 'A:B@', 'user:pa%3Ass@', '"<>`{}|^[]@', ';=:/@', 'a\tb@', 'x:y:z@', '%zz@', '@@',
  'user@pass@', 'üsér:pässwörd@', '\\@', 'a%00b@',
];

const labelChars = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_';
const oddHostChars = ['%', '%2e', '%41', '%5A', '%00', '%zz', '*', '!', '$', '&', "'", '(', ')', '+',
  ',', ';', '=', '~', '"', '`', '{', '}', '<', '>', '^', '|', ' ', '\u007f', '\u0001', '%7F', '%20'];

function encodeUtf8Percent(s) {
  return Array.from(Buffer.from(s, 'utf8')).map((b) => '%' + b.toString(16).toUpperCase().padStart(2, '0')).join('');
}

function label() {
  const r = random();
  if (r < 0.55) return repeat(1 + int(8), () => pick(labelChars));
  if (r < 0.75) {
    const word = chance(0.2)
      ? pick(ruleWords)
      : repeat(1 + int(6), () => (chance(0.5) ? pick(domainChars) : pick(labelChars)));
    return chance(0.3) ? encodeUtf8Percent(word) : word;
  }
  if (r < 0.83) {
    // A Punycode label, or a damaged one.
    const word = chance(0.2) ? pick(ruleWords) : repeat(1 + int(5), () => pick(domainChars));
    let ace = url.domainToASCII(word.toLowerCase());
    if (!ace.startsWith('xn--')) ace = 'xn--' + repeat(1 + int(6), () => pick(labelChars));
    if (chance(0.2)) ace = ace.toUpperCase();
    if (chance(0.3)) ace = ace.slice(0, ace.length - 1 - int(2));
    return ace;
  }
  if (r < 0.87) return pick(['xn--', 'xn---', 'xn--a', 'xn--a-', 'xn--9', 'XN--ZCA', 'xn--zca-', 'xn--abc--']);
  if (r < 0.92) return repeat(1 + int(3), () => pick(labelChars)) + pick(oddHostChars) + repeat(int(3), () => pick(labelChars));
  if (r < 0.95) return pick(refusedInDomain) + pick(labelChars);
  if (r < 0.97) return pick(['0x', '0X1f', '09', '08', '0', '1e3', '0x1g', '99', '4294967295']);
  return '';
}

function domain() {
  const n = 1 + int(4);
  let parts = [];
  for (let i = 0; i < n; ++i) parts.push(label());
  let d = parts.join(chance(0.05) ? pick(dotChars) : '.');
  if (chance(0.1)) d += '.';
  if (chance(0.03)) d += '..';
  return d;
}

function ipv4Part(max) {
  const v = int(max + 1);
  const r = random();
  if (r < 0.6) return String(v);
  if (r < 0.8) return (chance(0.5) ? '0x' : '0X') + v.toString(16);
  if (r < 0.95) return '0' + v.toString(8);
  return pick(['', '00', '0x', '256', '1000', '4294967296', '0xffffffff', '0400', '08', '0xg']);
}

function ipv4() {
  const n = 1 + int(5);
  const parts = [];
  for (let i = 0; i < n; ++i) {
    const last = i === n - 1;
    parts.push(ipv4Part(last ? (chance(0.5) ? 255 : 2 ** (8 * (5 - n)) + 5) : (chance(0.9) ? 255 : 300)));
  }
  let s = parts.join('.');
  if (chance(0.1)) s += '.';
  if (chance(0.05)) s = 'a.' + s;
  if (chance(0.05)) s = s + '.a';
  return s;
}

function ipv6() {
  const pieces = [];
  const n = int(9);
  for (let i = 0; i < n; ++i) {
    pieces.push(chance(0.4) ? '0' : int(65536).toString(16).toUpperCase().slice(0, 1 + int(4)));
  }
  let s;
  if (chance(0.5) && n < 8) {
    const at = int(n + 1);
    s = pieces.slice(0, at).join(':') + '::' + pieces.slice(at).join(':');
  } else {
    s = pieces.join(':');
  }
  if (chance(0.15)) s += (s.endsWith(':') || s === '' ? '' : ':') + [ipv4Part(255), ipv4Part(255), ipv4Part(255), ipv4Part(255)].slice(0, 2 + int(3)).join('.');
  if (chance(0.05)) s = s.replace(/:/, ':::');
  if (chance(0.05)) s += pick(['%eth0', 'g', ' ', ']', '[', ':']);
  if (chance(0.03)) s = '00000' + s;
  return '[' + s + (chance(0.97) ? ']' : '');
}

function host() {
  const r = random();
  if (r < 0.6) return domain();
  if (r < 0.78) return ipv4();
  if (r < 0.93) return ipv6();
  return pick(['', 'localhost', 'LOCALHOST', 'localhost.', '.', '..', '%2e', 'a%2Fb', '%', '[', ']', 'a:b', 'a b', 'a\u0000b', 'ex%61mple.com', 'EXAMPLE.COM.']);
}

function port() {
  const r = random();
  if (r < 0.6) return '';
  if (r < 0.85) return ':' + pick(['80', '443', '21', '8080', '0', '65535', '65536', '99999999999999', '00080', '', '8a', ' 80', '1.2', '-1', '+1', '443 ', '0443']);
  return ':' + int(70000);
}

const pathSegments = [
  '', '', 'a', 'b', 'index.html', '.', '..', '%2e', '%2E', '.%2e', '%2e.', '%2e%2E', '...', 'C:', 'C|', 'c:', 'z|',
  'a b', 'é', 'ü', 'жук', '😀', '%zz', '%41', '%2f', '%', 'a^b', 'a{b}c', 'a`b', 'a"b', 'a<b>', 'a|b', "a'b",
  'a;b=c', 'a\\b', '\u0000', '\u001f', '\u007f', '\u00a0', '\u2028', '~user', '@', ':', '[', ']', '$&+,',
];
function path() {
  const n = int(5);
  let s = '';
  for (let i = 0; i < n; ++i) s += (chance(0.85) ? '/' : '\\') + pick(pathSegments);
  if (chance(0.1)) s += '/';
  return s;
}

const queries = ['', '', '', '?', '?a=b', '?a b', '?q=é', "?'\"<>`", '?a=1&b=2', '?%zz', '??', '?#', '?a\u0000b', '?{}|^', '?😀', '?a=b c#d'];
const fragments = ['', '', '', '#', '#a', '#a b', '#`"<>', '#é', '##', '#a?b', '#\u0000', '#{}|^', '#😀', "#'"];
const whitespace = ['', '', '', '', ' ', '  ', '\t', '\n', '\r\n', '\u0000', '\u001f', '\u000b', '\u007f', '\u00a0', ' \t '];
const inner = ['\t', '\n', '\r'];

// Edits work on code points, never splitting a surrogate pair.
function sprinkle(s) {
  if (!chance(0.1)) return s;
  const cps = Array.from(s);
  cps.splice(int(cps.length + 1), 0, pick(inner));
  return cps.join('');
}

function structured() {
  const scheme = chance(0.97) ? pick(schemes) : pick(badSchemes);
  let s = scheme + ':' + pick(afterScheme) + pick(userinfos) + host() + port() + path() + pick(queries) + pick(fragments);
  s = sprinkle(s);
  return pick(whitespace) + s + pick(whitespace);
}

// Opaque paths and other non-special forms.
function opaque() {
  const scheme = pick(['mailto', 'data', 'javascript', 'foo', 'tel', 'urn', 'about', 'sc']);
  const bodies = ['user@example.com', 'text/plain,hello world', 'alert(1)', '+1-555', 'isbn:123', 'blank',
    'a b  ', 'é😀', '%zz', '\u0000x', 'a?b#c', ' x', 'a\\b', '..', '/..', '/./a', '//h/p', '/.//p', '?q', '#f', ''];
  return pick(whitespace) + scheme + ':' + pick(bodies) + pick(queries) + pick(fragments) + pick(whitespace);
}

const bases = [
  'http://example.com/a/b/c?q#f', 'https://user:pw@h.example:8443/dir/file', 'file:///C:/dir/file',
  'file://host/share/x', 'file:///', 'foo://h/p/q', 'foo:/p/q', 'http://h/', 'wss://[::1]/x/', 'file:///a/b',
];
// Against a base with an opaque path only a fragment may follow (Node's
// engine also resolves some other forms there, which the Standard refuses).
const opaqueBases = ['sc:opaque', 'data:text/plain,x', 'mailto:a@b?q'];
const relatives = [
  '', 'g', './g', 'g/', '/g', '//g', '?y', 'g?y', '#s', 'g#s', '..', '../', '../g', '../..', '../../../g',
  '.', './', '/./g', '/../g', 'g.', '.g', 'g..', '..g', '\\g', '\\\\g', '/\\g', 'C:/x', 'C|x', '/C:', 'D|',
  '//C:/', 'file:g', 'http:g', 'http:/g', 'https:g', 'foo:g', ' g ', '\tg', '%2e%2e/g', '..\\g', '///g',
  'file:', 'file:?q', 'file:#f', 'g?y/./x', 'g#s/../x', '?', '#', 'mailto:x', '//h:99/p', '/ g', 'é', '..#x',
];

// Hand-picked cases: the forms browsers disagree about most often, and the
// forms the link policy relies on.
const handPicked = [
  'https://example.com', '  https://example.com  ', 'HTTPS://EXAMPLE.COM/A', 'https://example.com:443/',
  'http://example.com:80', 'http://example.com:0080/', 'https://example.com:65536/', 'https://example.com:',
  'https://user@example.com/', 'https://user:pw@example.com/', 'https://:@example.com/', 'https://@example.com/',
  'https://:pw@example.com/', 'https://a@b@c/', 'https://halvex.chat@evil.example/', 'https://evil.example\\@halvex.chat/',
  'https://halvex.chat./', 'https://HALVEX.CHAT/', 'https://www.halvex.app:8443/x', 'https://sub.halvex.chat/',
  'http://[::]/', 'http://[::1]:8080/', 'http://[1:0:0:0:0:0:0:1]/', 'http://[1:0:0:1:0:0:0:1]/',
  'http://[0:0:1:0:0:1:0:0]/', 'http://[::ffff:192.168.1.1]/', 'http://[1::2::3]/', 'http://[:1]/', 'http://[1:]/',
  'http://[::1.2.3.]/', 'http://[::1.2.3.4.5]/', 'http://[::01.2.3.4]/', 'http://[::256.2.3.4]/', 'http://[1:2:3:4:5:6:7:8:9]/',
  'http://[1:2:3:4:5:6:1.2.3.4]/', 'http://[1:2:3:4:5:6:7:1.2.3.4]/', 'http://[ffff::]/', 'http://[FFFF:0::0:1]/',
  'http://0x7f.1/', 'http://0177.0.0.1/', 'http://2130706433/', 'http://127.1/', 'http://127.0.1/', 'http://4294967295/',
  'http://4294967296/', 'http://0xffffffff/', 'http://0x100000000/', 'http://1.2.3.4./', 'http://1.2.3.4../',
  'http://1.2.3.08/', 'http://1.2.3.09/', 'http://08/', 'http://0x/', 'http://0X/', 'http://1.0x/', 'http://a.1/',
  'http://1.a/', 'http://a.0x1/', 'http://256.0.0.1/', 'http://1.256/', 'http://1.65536/', 'http://1.2.65536/',
  'http://1.2.3.256/', 'http://999999999999999999999999/', 'http://0x7fffffffffffffffff/', 'http://1..2/',
  'http://%31%32%37.0.0.1/', 'http://%2e/', 'http://%2E%2e/', 'http://%zz/', 'http://a%/', 'http://a%2/',
  'http://ex%61mple.com/', 'http://EX%41MPLE.com/', 'http://a%00b/', 'http://%41%42/', 'http://a%7Fb/',
  'http://xn--e1afmkfd.xn--p1ai/', 'http://ПРИМЕР.РФ/', 'http://пример.рф/', 'http://%D0%BF%D1%80/', 'http://faß.de/',
  'http://Ÿ.com/', 'http://ĸ/', 'http://ÀÉÎÕÜ/', 'http://Ａ．ｂ/', 'http://ａ。ｂ/', 'http://ｘｎ－－ｚｃａ/', 'http://％４１/',
  'http://xn--/', 'http://xn--a/', 'http://xn--a-/', 'http://xn---zca/', 'http://xn--zca/', 'http://XN--ZCA/', 'http://xn--ab--/',
  'http://xn--tda/', 'http://xn--a-ecp/', 'http://\ufffd/', 'http://a\ufffd/', 'http://%ef%bf%bd/', 'http://%ff/', 'http://%c3/',
  'http://a b/', 'http://a<b/', 'http://a>b/', 'http://a^b/', 'http://a|b/', 'http://a[b/', 'http://a]b/', 'http://a\\b/',
  'http://a_b*c!/', 'http://a$b/', 'http://a"b/', 'http://a`b/', 'http://a{b}/', 'http://a%25b/',
  'http:example.com', 'http:/example.com', 'http:\\\\example.com', 'http:///example.com', 'http:////x', 'http:',
  'http://', 'http:///', 'http://?', 'http://#', 'http://@/', 'http://:80/', 'http://a:b@/', 'https://a:b@c:d/',
  'http://h/a/../../b', 'http://h/a/./b', 'http://h/%2e%2E/b', 'http://h/a/%2e./b', 'http://h/a/..', 'http://h/a/.',
  'http://h/a\\b\\..\\c', 'http://h/..%2f', 'http://h/.%2e/', 'http://h/a/b/../../../c', 'http://h/C:/..', 'http://h/😀',
  'http://h/?q=a b&c="d"', "http://h/?'", "foo://h/?'", 'http://h/#a b', 'http://h/# `"<>', 'http://h/a^b`c{d}e|f',
  'file:///C:/x', 'file:///C|/x', 'file://C:/x', 'file://c|/x', 'file:C:/x', 'file:/C|/x', 'file:///C:/../..', 'file:///C:/..',
  'file://localhost/x', 'file://LOCALHOST/x', 'file://localhost./x', 'file://host/C|/foo', 'file://host/x', 'file://ho st/x',
  'file:', 'file:/', 'file://', 'file:///', 'file:x', 'file:..', 'file:///a/../../b', 'file:\\\\host\\share', 'file:///\\x',
  'file://[::1]/x', 'file://1.2.3.4/x', 'file://0x7f.1/x', 'file://xn--zca/x', 'file:?q', 'file:#f', 'FILE://HOST/X',
  'mailto:user@example.com', 'mailto:User@Example.COM?subject=Hi there', 'javascript:alert(1)', 'data:text/plain,a  ?x',
  'sc:abc  #x', 'sc:abc  ', 'sc: abc', 'about:blank', 'blob:https://h/x', 'tel:+1 555', 'urn:isbn:123',
  'foo://', 'foo:///', 'foo://h', 'foo://h:80', 'foo://h:0/', 'foo://H/P', 'foo://ho%20st/', 'foo://h st/', 'foo://h%zz/',
  'foo://h:99999/', 'foo://[::1]/', 'foo://[x]/', 'foo://a@/', 'foo://@h/', 'foo:/.//p', 'foo:/..//p', 'foo://h/..//p',
  'foo:////p', 'foo:/', 'foo:', 'foo:?q#f', 'foo://h?q', 'foo://h#f', 'foo://é/', 'foo://%C3%A9/', 'foo://h\\x',
  'web+demo:/.//not-a-host/', 'ws://h/', 'wss://h:443/', 'ws://h:80', 'ftp://h:21/', 'ftp://user:pw@h/',
  '\u0000http://h/\u0000', ' \t\nhttp://h/ \t\n', 'ht\ttp://h/', 'http://h\n/', 'http://h/a\tb', '\u00a0http://h/',
  'http://h/\u00a0', 'http://h/\u2028', '\u001fhttp://h/\u001f', 'http\u0000://h/', 'h\ttp\n://e\rx.com/',
  '', ' ', '/', '//h', '?', '#', 'a', ':', '::', '1:', '+:', 'a:', 'A:', 'é:x', 'http', 'https:',
  'https://example.com/' + 'a'.repeat(4000), 'https://' + 'a'.repeat(300) + '.com/', 'https://a.' + '1.'.repeat(3) + '1/',
];

// --- assembling ---

const cases = new Map();  // key -> {input, base}
function add(input, base) {
  const key = JSON.stringify([input, base ?? null]);
  if (!cases.has(key)) cases.set(key, { input, base });
}

for (const c of handPicked) add(c);
for (const ch of domainChars) {
  add(`http://${ch}/`);
  add(`http://a${ch}b.${ch}${ch}/`);
  add(`http://${encodeUtf8Percent(ch)}x/`);
}
// Every rule word alone, beside a left-to-right and a right-to-left label,
// upper-cased, and as Punycode.
for (const word of ruleWords) {
  add(`http://${word}/`);
  add(`http://${word}.example/`);
  add(`http://x.${word}.\u0645\u062b/`);
  add(`http://${word.toUpperCase()}.\u05d0/`);
  add(`https://${encodeUtf8Percent(word)}/`);
  const ace = url.domainToASCII(word);
  if (ace !== '') add(`http://${ace.toUpperCase()}/`);
}
for (const ch of markChars) {
  for (const base of ['a', 'e', '\u05d0', '\u0645', '\u0915', '1']) add(`http://${base}${ch}.test/`);
}
for (const dot of dotChars) add(`http://a${dot}b${dot}/`);
for (let i = 0; i < structuredCount; ++i) add(chance(0.85) ? structured() : opaque());

// Mutations of structured inputs: characters inserted, removed or
// repeated anywhere, so separators land in unexpected components.
const mutationAlphabet = ['/', '\\', ':', '@', '?', '#', '[', ']', '.', '%', '%2e', '%41', ' ', '\t', 'a', 'Z', '0', '9',
  'x', '-', '_', 'é', 'Ж', '\u0000', '\u001f', '\u007f'];
const seeds = [...cases.values()].map((c) => c.input);
for (let i = 0; i < 6000; ++i) {
  const s = Array.from(pick(seeds));
  const n = 1 + int(3);
  for (let k = 0; k < n; ++k) {
    const at = int(s.length + 1);
    const r = random();
    if (r < 0.5) s.splice(at, 0, pick(mutationAlphabet));
    else if (r < 0.8) s.splice(at, 1 + int(3));
    else s.splice(at, 0, ...s.slice(at, at + 1 + int(4)));
  }
  add(s.join(''));
}

for (let i = 0; i < 3000; ++i) {
  const base = pick(bases);
  const rel = chance(0.7) ? pick(relatives) : pick(relatives) + pick(relatives);
  add(chance(0.15) ? pick(whitespace) + rel : rel, base);
}
for (const base of opaqueBases) {
  for (const f of fragments) add(f === '' ? '#' : f, base);
  add('g', base);
  add('', base);
}

// Corners where Node's engine departs from the URL Standard, none of which
// the link policy meets (it only opens http and https); such cases are left
// out and counted.
const specialProtocols = ['http:', 'https:', 'ws:', 'wss:', 'ftp:', 'file:'];
const dotDotSegment = /(^|[\/\\])(\.|%2e)(\.|%2e)($|[\/\\?#])/i;
function nodeDeparture(input, u) {
  const cleaned = input.replace(/^[\u0000-\u0020]+|[\u0000-\u0020]+$/g, '').replace(/[\t\n\r]/g, '');
  if (!dotDotSegment.test(cleaned)) return null;
  const special = specialProtocols.includes(u.protocol);
  // "sc:/.." climbs above an empty non-special path: the Standard keeps the
  // empty segment ("sc:/"), Node drops it ("sc:").
  if (!special && u.pathname === '') return 'non-special ".." above an empty path';
  // A file path whose first segment only begins with a drive letter
  // ("C:..", "u:@x"): Node never climbs above it, the Standard does.
  if (u.protocol === 'file:' && /^\/[A-Za-z]:[^\/]/.test(u.pathname)) return 'file segment led by a drive letter';
  return null;
}

// An xn-- label that UTS #46 (since Unicode 15.1, and ICU) refuses but
// Node's engine keeps: Punycode that decodes to ASCII only ("xn--a-" is
// "a"), or whose only delimiter comes first ("xn---zca"), which RFC 3492
// reads as a bad digit.
function keepsInvalidAceLabel(hostname) {
  return hostname.split('.').some((label) => {
    if (!label.startsWith('xn--')) return false;
    if (label.slice(4).lastIndexOf('-') === 0) return true;
    return /^[\x00-\x7f]*$/.test(url.domainToUnicode(label));
  });
}

// --- running Node ---

let kept = 0;
const departures = new Map();  // why -> count, cases left out
const refusals = new Map();  // why -> count, cases kept as refused
const count = (map, why) => map.set(why, (map.get(why) || 0) + 1);
const lines = [];
for (const { input, base } of cases.values()) {
  let record;
  try {
    const u = base === undefined ? new URL(input) : new URL(input, base);
    // Hosts that the URL Standard refuses where Node's engine does not: the
    // case stays in the corpus as refused, with the reason beside it.
    const domain = specialProtocols.includes(u.protocol) && !u.hostname.startsWith('[');
    const bidi = domain ? breaksBidiRule(u.hostname) : false;
    const refusal = domain && keepsInvalidAceLabel(u.hostname)
      ? 'xn-- label that is not Punycode of a non-ASCII label'
      : bidi ? 'host that breaks the bidi rule' : null;
    if (refusal) {
      count(refusals, refusal);
      record = { input, ok: false, node_accepts: u.href, refused_for: refusal };
    } else if (bidi === null) {
      count(departures, 'right-to-left host with characters of unknown bidi class');
      continue;
    } else if (nodeDeparture(input, u)) {
      count(departures, nodeDeparture(input, u));
      continue;
    } else {
      record = {
        input, ok: true, href: u.href, protocol: u.protocol, hostname: u.hostname, host: u.host,
        username: u.username, password: u.password, port: u.port, pathname: u.pathname,
        search: u.search, hash: u.hash,
      };
    }
  } catch (e) {
    record = { input, ok: false };
  }
  if (base !== undefined) record.base = base;
  lines.push(JSON.stringify(record));
  ++kept;
}
fs.writeFileSync(out, lines.join('\n') + '\n');
const list = (map) => [...map].map(([why, n]) => `${n} ${why}`).join(', ');
console.log(`gen_corpus: ${kept} cases written to ${out} with node ${process.version}` +
            (refusals.size ? `; kept as refused although Node accepts them: ${list(refusals)}` : '') +
            (departures.size ? `; left out: ${list(departures)}` : ''));
