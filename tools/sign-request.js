'use strict';
// Signs one request with @smithy/signature-v4 for tests of the S3 test bed:
//   node sign-request.js --method M --url URL [--header 'Name: value' ...]
//        [--body-file F] [--presign SECONDS | --stream CHUNK_SIZE --out FILE]
//        [--access-key AK --secret-key SK] [--region R] [--date yyyyMMddTHHmmssZ]
// Prints {"url": ..., "headers": [[name, value], ...]} on its standard output:
// the URL to send to (with the presign query when presigning) and the headers
// to send. --stream signs a chunk-signed body and writes it to FILE.
const fs = require('fs');
const { SignatureV4 } = require('@smithy/signature-v4');
const { Sha256 } = require('./sha256');
const { parseAmzDate } = require('./verify-proxy');
const crypto = require('crypto');

const EMPTY_SHA256 = 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855';

async function main() {
  const args = process.argv.slice(2);
  const o = { method: 'GET', headers: [], accessKey: 'S3RVER', secretKey: 'S3RVER', region: 'us-east-1' };
  for (let i = 0; i < args.length; i += 1) {
    const a = args[i];
    const v = () => args[++i];
    if (a === '--method') o.method = v();
    else if (a === '--url') o.url = v();
    else if (a === '--header') {
      const h = v();
      const c = h.indexOf(':');
      o.headers.push([h.slice(0, c).trim().toLowerCase(), h.slice(c + 1).trim()]);
    } else if (a === '--body-file') o.body = fs.readFileSync(v());
    else if (a === '--presign') o.presign = Number(v());
    else if (a === '--stream') o.stream = Number(v());
    else if (a === '--out') o.out = v();
    else if (a === '--access-key') o.accessKey = v();
    else if (a === '--secret-key') o.secretKey = v();
    else if (a === '--region') o.region = v();
    else if (a === '--date') o.date = parseAmzDate(v());
    else throw new Error(`unknown argument ${a}`);
  }
  const u = new URL(o.url);
  const rawQuery = u.search.startsWith('?') ? u.search.slice(1) : '';
  const query = {};
  for (const p of rawQuery.split('&').filter((s) => s !== '')) {
    const eq = p.indexOf('=');
    const k = decodeURIComponent(eq < 0 ? p : p.slice(0, eq));
    query[k] = eq < 0 ? '' : decodeURIComponent(p.slice(eq + 1));
  }
  const body = o.body || Buffer.alloc(0);
  const headers = { host: u.host };
  for (const [k, val] of o.headers) headers[k] = val;
  const signer = new SignatureV4({
    service: 's3', region: o.region, sha256: Sha256, uriEscapePath: false, applyChecksum: true,
    credentials: { accessKeyId: o.accessKey, secretAccessKey: o.secretKey },
  });
  const signingDate = o.date || new Date();
  // The raw path is signed as it is sent (S3 does not encode it again).
  const request = { method: o.method, protocol: u.protocol, hostname: u.hostname, port: u.port, path: u.pathname, query, headers };
  let out;
  if (o.presign !== undefined) {
    out = await signer.presign({ ...request, headers: { ...headers, 'x-amz-content-sha256': 'UNSIGNED-PAYLOAD' } },
      { signingDate, expiresIn: o.presign, unsignableHeaders: new Set(['x-amz-content-sha256']), unhoistableHeaders: new Set(['x-amz-content-sha256']) });
    delete out.headers['x-amz-content-sha256'];
  } else if (o.stream !== undefined) {
    const size = o.stream;
    const pieces = [];
    for (let at = 0; at < body.length; at += size) pieces.push(body.subarray(at, Math.min(body.length, at + size)));
    pieces.push(Buffer.alloc(0));
    const encodedLength = pieces.reduce((n, p) => n + p.length.toString(16).length + 17 + 64 + 4 + p.length, 0);
    headers['content-encoding'] = 'aws-chunked';
    headers['x-amz-content-sha256'] = 'STREAMING-AWS4-HMAC-SHA256-PAYLOAD';
    headers['x-amz-decoded-content-length'] = String(body.length);
    headers['content-length'] = String(encodedLength);
    out = await signer.sign({ ...request, headers }, { signingDate });
    let prev = /Signature=([0-9a-f]{64})/.exec(out.headers.authorization)[1];
    const longDate = out.headers['x-amz-date'];
    const scope = `${longDate.slice(0, 8)}/${o.region}/s3/aws4_request`;
    const parts = [];
    for (const p of pieces) {
      const hash = crypto.createHash('sha256').update(p).digest('hex');
      const toSign = ['AWS4-HMAC-SHA256-PAYLOAD', longDate, scope, prev, EMPTY_SHA256, hash].join('\n');
      prev = await signer.sign(toSign, { signingDate, signingRegion: o.region, signingService: 's3' });
      parts.push(Buffer.from(`${p.length.toString(16)};chunk-signature=${prev}\r\n`), p, Buffer.from('\r\n'));
    }
    fs.writeFileSync(o.out, Buffer.concat(parts));
  } else {
    out = await signer.sign({ ...request, body }, { signingDate });
  }
  const q = Object.entries(out.query || {}).map(([k, val]) => `${encodeURIComponent(k)}=${encodeURIComponent(val)}`).join('&');
  const url = `${u.protocol}//${u.host}${u.pathname}${q ? `?${q}` : ''}`;
  process.stdout.write(`${JSON.stringify({ url, headers: Object.entries(out.headers) })}\n`);
}

main().catch((err) => {
  process.stderr.write(`sign-request: ${err.stack || err}\n`);
  process.exit(1);
});
