'use strict';
// The signature-verifying proxy of the S3 test bed. It stands in front of
// s3rver and checks what s3rver does not: every V4 header signature, every V4
// presigned URL and every chunk signature of a streamed (aws-chunked) body,
// with the independent signer of @smithy/signature-v4. A mismatch is answered
// 403 SignatureDoesNotMatch (an S3 XML error that carries the string to sign
// and the canonical request, as S3 does); a request that passes is forwarded
// to s3rver decoded (aws-chunked stripped, Content-Length fixed) and without
// its V4 authentication, which s3rver then serves as an anonymous request.
// A browser form upload (POST with multipart/form-data) signed with V4 has its
// policy signature, expiration and conditions checked, and goes on without
// its signature fields. Version 2 requests and anonymous ones go through
// untouched (s3rver checks Version 2 itself).
//
// As a module: createVerifier() for the checks alone, startProxy() for the
// proxy. As a program:
//   node verify-proxy.js --upstream PORT [--port N] [--tls-cert F --tls-key F] [--key AK:SECRET ...]
// prints {"proxy": PORT} on its standard output once it listens.
const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const https = require('https');
const { SignatureV4, getCanonicalHeaders } = require('@smithy/signature-v4');
const { Sha256 } = require('./sha256');

const ALGORITHM = 'AWS4-HMAC-SHA256';
const STREAMING = 'STREAMING-AWS4-HMAC-SHA256-PAYLOAD';
const UNSIGNED = 'UNSIGNED-PAYLOAD';
const EMPTY_SHA256 = 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855';
const MAX_SKEW_MS = 15 * 60 * 1000;
const MAX_PRESIGN_EXPIRY = 7 * 24 * 3600;
// s3rver's own key pair.
const DEFAULT_KEYS = { S3RVER: 'S3RVER' };

// A refusal: the HTTP status, the S3 error code and message, and extra
// elements of the error document.
class Refusal extends Error {
  constructor(status, code, message, extra = {}) {
    super(message);
    this.status = status;
    this.code = code;
    this.extra = extra;
  }
}

function mismatch(detail, extra = {}) {
  return new Refusal(403, 'SignatureDoesNotMatch',
    'The request signature we calculated does not match the signature you provided. Check your key and signing method.',
    { Detail: detail, ...extra });
}

function xmlEscape(s) {
  return String(s).replace(/[<>&'"]/g, (c) => ({ '<': '&lt;', '>': '&gt;', '&': '&amp;', "'": '&apos;', '"': '&quot;' }[c]));
}

function errorDocument(refusal, resource, requestId) {
  let xml = '<?xml version="1.0" encoding="UTF-8"?>\n<Error>';
  xml += `<Code>${xmlEscape(refusal.code)}</Code><Message>${xmlEscape(refusal.message)}</Message>`;
  for (const [k, v] of Object.entries(refusal.extra)) {
    if (v !== undefined && v !== '') xml += `<${k}>${xmlEscape(v)}</${k}>`;
  }
  xml += `<Resource>${xmlEscape(resource)}</Resource><RequestId>${requestId}</RequestId></Error>`;
  return xml;
}

// "20130524T000000Z" as a Date; null when it is not of that form.
function parseAmzDate(s) {
  const m = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/.exec(s || '');
  if (!m) return null;
  return new Date(Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]));
}

function decodeComponent(s) {
  try {
    return decodeURIComponent(s);
  } catch (e) {
    throw new Refusal(400, 'InvalidArgument', `Malformed percent-encoding in the query: ${s}`);
  }
}

// The raw query as an ordered list of decoded [key, value] pairs.
function parseQuery(raw) {
  if (!raw) return [];
  return raw.split('&').filter((p) => p !== '').map((p) => {
    const eq = p.indexOf('=');
    return eq < 0 ? [decodeComponent(p), ''] : [decodeComponent(p.slice(0, eq)), decodeComponent(p.slice(eq + 1))];
  });
}

// The signer's query object: a key given more than once holds the list of
// its values.
function queryObject(pairs) {
  const q = {};
  for (const [k, v] of pairs) {
    if (!Object.prototype.hasOwnProperty.call(q, k)) q[k] = v;
    else if (Array.isArray(q[k])) q[k].push(v);
    else q[k] = [q[k], v];
  }
  return q;
}

// Lower-cased header name -> values joined by "," (in the order received).
function headerTable(rawHeaders) {
  const t = {};
  for (let i = 0; i + 1 < rawHeaders.length; i += 2) {
    const k = rawHeaders[i].toLowerCase();
    t[k] = t[k] === undefined ? rawHeaders[i + 1] : `${t[k]},${rawHeaders[i + 1]}`;
  }
  return t;
}

// The parts of a V4 Authorization header; null when it is not V4.
function parseAuthorization(value) {
  if (!value || !value.startsWith(`${ALGORITHM} `)) return null;
  const parts = {};
  for (const part of value.slice(ALGORITHM.length + 1).split(',')) {
    const eq = part.indexOf('=');
    if (eq < 0) continue;
    parts[part.slice(0, eq).trim()] = part.slice(eq + 1).trim();
  }
  if (!parts.Credential || !parts.SignedHeaders || !parts.Signature) {
    throw new Refusal(400, 'AuthorizationHeaderMalformed', `The authorization header is malformed: ${value}`);
  }
  return { credential: parts.Credential, signedHeaders: parts.SignedHeaders, signature: parts.Signature };
}

function sameText(a, b) {
  const x = Buffer.from(String(a));
  const y = Buffer.from(String(b));
  return x.length === y.length && crypto.timingSafeEqual(x, y);
}

function sha256Hex(data) {
  return crypto.createHash('sha256').update(data).digest('hex');
}

// Splits an aws-chunked body into its chunks: [{size, signature, data}],
// the final empty chunk last. Refuses a malformed body.
function splitAwsChunked(body) {
  const chunks = [];
  let pos = 0;
  for (;;) {
    const eol = body.indexOf('\r\n', pos);
    if (eol < 0) throw new Refusal(400, 'IncompleteBody', `Chunk header without its line end at byte ${pos}`);
    const line = body.toString('latin1', pos, eol);
    const m = /^([0-9a-fA-F]{1,15});chunk-signature=([0-9a-f]{64})$/.exec(line);
    if (!m) throw new Refusal(400, 'InvalidRequest', `Malformed chunk header at byte ${pos}: ${JSON.stringify(line.slice(0, 120))}`);
    const size = parseInt(m[1], 16);
    const start = eol + 2;
    if (body.length - start < size + 2) throw new Refusal(400, 'IncompleteBody', `Chunk at byte ${pos} is cut short`);
    if (body[start + size] !== 0x0d || body[start + size + 1] !== 0x0a) {
      throw new Refusal(400, 'InvalidRequest', `Chunk data at byte ${start} not followed by a line end`);
    }
    chunks.push({ size, signature: m[2], data: body.subarray(start, start + size) });
    pos = start + size + 2;
    if (size === 0) {
      if (pos !== body.length) throw new Refusal(400, 'InvalidRequest', `${body.length - pos} bytes after the final chunk`);
      return chunks;
    }
  }
}

// A multipart/form-data body as its parts, in order: {name, filename, raw
// (the part's whole text between boundaries), data}. Null when the body is
// not of that form.
function parseFormData(body, contentType) {
  const m = /boundary=(?:"([^"]+)"|([^;\s]+))/i.exec(contentType || '');
  if (!m) return null;
  const delimiter = Buffer.from(`--${m[1] || m[2]}`);
  const parts = [];
  let at = body.indexOf(delimiter);
  if (at < 0) return null;
  for (;;) {
    let start = at + delimiter.length;
    if (body.slice(start, start + 2).toString() === '--') break;
    if (body.slice(start, start + 2).toString() !== '\r\n') return null;
    start += 2;
    const next = body.indexOf(Buffer.concat([Buffer.from('\r\n'), delimiter]), start);
    if (next < 0) return null;
    const part = body.slice(start, next);
    const headEnd = part.indexOf('\r\n\r\n');
    if (headEnd < 0) return null;
    const head = part.slice(0, headEnd).toString('utf8');
    const disposition = /^content-disposition:\s*form-data(.*)$/im.exec(head);
    if (!disposition) return null;
    const name = /;\s*name="([^"]*)"/i.exec(disposition[1]);
    const filename = /;\s*filename="([^"]*)"/i.exec(disposition[1]);
    parts.push({ name: name ? name[1] : '', filename: filename ? filename[1] : undefined, raw: part, data: part.slice(headEnd + 4) });
    at = next + 2;
  }
  return { delimiter, parts };
}

function policyRefusal(detail) {
  return new Refusal(403, 'AccessDenied', `Invalid according to Policy: ${detail}`, { Detail: detail });
}

// Checks a form's conditions: every condition must hold, and every field
// but the file, the policy and the signature must be named by a condition.
function checkPolicyConditions(doc, fields, bucket, fileSize, now) {
  const expiration = Date.parse(doc.expiration || '');
  if (Number.isNaN(expiration)) throw new Refusal(400, 'InvalidPolicyDocument', 'Invalid Policy: Invalid \'expiration\' value.');
  if (now && now.getTime() > expiration) throw policyRefusal('Policy expired.');
  if (!Array.isArray(doc.conditions || [])) throw new Refusal(400, 'InvalidPolicyDocument', 'Invalid Policy: conditions must be a list.');
  const values = { ...fields, bucket };
  const covered = new Set();
  for (const c of doc.conditions || []) {
    let op;
    let field;
    let want;
    if (Array.isArray(c) && c.length === 3 && String(c[0]).toLowerCase() === 'content-length-range') {
      if (fileSize < Number(c[1]) || fileSize > Number(c[2])) throw policyRefusal(`the file of ${fileSize} bytes is outside ${c[1]}..${c[2]}`);
      continue;
    } else if (Array.isArray(c) && c.length === 3) {
      [op, field, want] = c;
      if (typeof field !== 'string' || !field.startsWith('$')) throw new Refusal(400, 'InvalidPolicyDocument', `Invalid Policy: condition on ${field}`);
      field = field.slice(1).toLowerCase();
    } else if (c && typeof c === 'object' && !Array.isArray(c) && Object.keys(c).length === 1) {
      op = 'eq';
      [[field, want]] = Object.entries(c);
      field = field.toLowerCase();
    } else {
      throw new Refusal(400, 'InvalidPolicyDocument', `Invalid Policy: condition ${JSON.stringify(c)}`);
    }
    const have = values[field];
    const holds = op === 'eq' ? have === want : op === 'starts-with' ? typeof have === 'string' && have.startsWith(want) : null;
    if (holds === null) throw new Refusal(400, 'InvalidPolicyDocument', `Invalid Policy: unknown match type ${op}`);
    if (!holds) throw policyRefusal(`Policy Condition failed: ["${op}", "$${field}", ${JSON.stringify(want)}]`);
    covered.add(field);
  }
  for (const name of Object.keys(fields)) {
    if (['policy', 'x-amz-signature', 'file'].includes(name) || name.startsWith('x-ignore-')) continue;
    if (!covered.has(name)) throw policyRefusal(`Extra input fields: ${name}`);
  }
}

// The checks of the proxy. `keys` maps access keys to secret keys; `now`
// gives the time that skew and expiry are checked against (null: not
// checked).
function createVerifier({ keys = DEFAULT_KEYS, now = () => new Date() } = {}) {
  function signerFor(accessKey, sessionToken) {
    const secret = keys[accessKey];
    if (secret === undefined) {
      throw new Refusal(403, 'InvalidAccessKeyId', 'The AWS Access Key Id you provided does not exist in our records.',
        { AWSAccessKeyId: accessKey });
    }
    const credentials = { accessKeyId: accessKey, secretAccessKey: secret };
    if (sessionToken) credentials.sessionToken = sessionToken;
    return {
      credentials,
      signer: new SignatureV4({
        service: 's3', region: 'us-east-1', credentials, sha256: Sha256, uriEscapePath: false, applyChecksum: false,
      }),
    };
  }

  // "AK/20130524/us-east-1/s3/aws4_request" -> its parts, checked against
  // the request's timestamp.
  function parseCredential(credential, longDate) {
    const parts = credential.split('/');
    if (parts.length !== 5 || parts[3] !== 's3' || parts[4] !== 'aws4_request') {
      throw new Refusal(400, 'AuthorizationHeaderMalformed', `Malformed credential: ${credential}`);
    }
    const [accessKey, shortDate, region] = parts;
    if (shortDate !== longDate.slice(0, 8)) {
      throw new Refusal(400, 'AuthorizationHeaderMalformed',
        `The credential's date ${shortDate} is not the date of the request time ${longDate}`);
    }
    return { accessKey, shortDate, region, scope: parts.slice(1).join('/') };
  }

  // Computes the signature of the request with the signer, over exactly the
  // headers the client listed as signed.
  async function expectedSignature({ method, path, query, headers, signedHeaders, payloadHash, longDate, cred, token }) {
    const names = signedHeaders.split(';');
    if (!names.includes('host')) throw mismatch('the signed headers do not include host');
    const signed = {};
    for (const n of names) {
      if (n !== n.toLowerCase() || headers[n] === undefined) {
        throw mismatch(`signed header "${n}" is not in the request`);
      }
      signed[n] = headers[n];
    }
    const canonicalHeaders = getCanonicalHeaders({ headers: signed }, undefined, new Set(names));
    const listed = Object.keys(canonicalHeaders).sort().join(';');
    if (listed !== signedHeaders) throw mismatch(`signed headers "${signedHeaders}" are not sorted or repeat a name`);
    const { signer, credentials } = signerFor(cred.accessKey, token);
    const request = { method, path, query, headers: signed };
    const canonicalRequest = signer.createCanonicalRequest(request, canonicalHeaders, payloadHash);
    const key = signer.getSigningKey(credentials, cred.region, cred.shortDate, 's3');
    const signature = await signer.getSignature(longDate, cred.scope, key, canonicalRequest);
    const stringToSign = await signer.createStringToSign(longDate, cred.scope, canonicalRequest, ALGORITHM);
    return { signature, canonicalRequest, stringToSign, signer };
  }

  function checkSkew(date) {
    const t = now();
    if (t && Math.abs(t.getTime() - date.getTime()) > MAX_SKEW_MS) {
      throw new Refusal(403, 'RequestTimeTooSkewed', 'The difference between the request time and the current time is too large.');
    }
  }

  // Verifies the chunks of a streamed body; answers the decoded payload.
  async function decodeStreamingBody(body, { signer, seed, longDate, cred, headers }) {
    const declared = headers['x-amz-decoded-content-length'];
    if (declared === undefined || !/^\d+$/.test(declared)) {
      throw new Refusal(411, 'MissingContentLength', 'A streamed body needs x-amz-decoded-content-length.');
    }
    const chunks = splitAwsChunked(body);
    const signingDate = parseAmzDate(longDate);
    let prev = seed;
    let n = 0;
    for (const c of chunks) {
      n += 1;
      const toSign = ['AWS4-HMAC-SHA256-PAYLOAD', longDate, cred.scope, prev, EMPTY_SHA256, sha256Hex(c.data)].join('\n');
      const want = await signer.sign(toSign, { signingDate, signingRegion: cred.region, signingService: 's3' });
      if (!sameText(want, c.signature)) {
        throw mismatch(`chunk ${n} (${c.size} bytes) has signature ${c.signature}, expected ${want}`, { StringToSign: toSign });
      }
      prev = c.signature;
    }
    const payload = Buffer.concat(chunks.map((c) => c.data));
    if (payload.length !== Number(declared)) {
      throw mismatch(`the chunks carry ${payload.length} bytes, x-amz-decoded-content-length says ${declared}`);
    }
    return payload;
  }

  // Checks one request: {method, url (the raw target), rawHeaders, body}.
  // Answers what to forward: {path (the target to send on), headers (raw
  // header pairs), body, auth ('v4' | 'presigned' | 'post-policy' | 'v2' | 'anonymous'),
  // chunkSignatures}. Throws a Refusal.
  async function verify({ method, url, rawHeaders, body = Buffer.alloc(0) }) {
    const headers = headerTable(rawHeaders);
    const qmark = url.indexOf('?');
    const path = qmark < 0 ? url : url.slice(0, qmark);
    const rawQuery = qmark < 0 ? '' : url.slice(qmark + 1);
    const pairs = parseQuery(rawQuery);
    const queryKeys = new Set(pairs.map(([k]) => k));
    const auth = parseAuthorization(headers.authorization);
    const forwardHeaders = [];
    for (let i = 0; i + 1 < rawHeaders.length; i += 2) forwardHeaders.push([rawHeaders[i], rawHeaders[i + 1]]);
    const drop = (names) => {
      for (let i = forwardHeaders.length - 1; i >= 0; i -= 1) {
        if (names.includes(forwardHeaders[i][0].toLowerCase())) forwardHeaders.splice(i, 1);
      }
    };

    if (auth) {
      const longDate = headers['x-amz-date'];
      const date = parseAmzDate(longDate);
      if (!date) throw new Refusal(403, 'AccessDenied', 'AWS authentication requires a valid x-amz-date header');
      checkSkew(date);
      const cred = parseCredential(auth.credential, longDate);
      const payloadHash = headers['x-amz-content-sha256'] || UNSIGNED;
      const { signature, canonicalRequest, stringToSign, signer } = await expectedSignature({
        method, path, query: queryObject(pairs), headers, signedHeaders: auth.signedHeaders, payloadHash, longDate, cred,
        token: headers['x-amz-security-token'],
      });
      if (!sameText(signature, auth.signature)) {
        throw mismatch(`signature ${auth.signature}, expected ${signature}`, {
          AWSAccessKeyId: cred.accessKey, StringToSign: stringToSign, CanonicalRequest: canonicalRequest,
        });
      }
      let out = body;
      let chunkSignatures = [];
      if (payloadHash === STREAMING) {
        out = await decodeStreamingBody(body, { signer, seed: signature, longDate, cred, headers });
        chunkSignatures = splitAwsChunked(body).map((c) => c.signature);
        const encodings = (headers['content-encoding'] || '').split(',').map((s) => s.trim())
          .filter((s) => s !== '' && s !== 'aws-chunked');
        drop(['content-encoding', 'x-amz-decoded-content-length']);
        if (encodings.length > 0) forwardHeaders.push(['Content-Encoding', encodings.join(',')]);
      } else if (payloadHash !== UNSIGNED) {
        if (!/^[0-9a-f]{64}$/.test(payloadHash)) {
          throw new Refusal(400, 'InvalidArgument', `x-amz-content-sha256 must be UNSIGNED-PAYLOAD, ${STREAMING} or a SHA-256 value`);
        }
        const actual = sha256Hex(body);
        if (actual !== payloadHash) {
          throw new Refusal(400, 'XAmzContentSHA256Mismatch', "The provided 'x-amz-content-sha256' header does not match what was computed.",
            { ClientComputedContentSHA256: payloadHash, S3ComputedContentSHA256: actual });
        }
      }
      drop(['authorization', 'x-amz-content-sha256', 'x-amz-security-token', 'content-length', 'transfer-encoding']);
      forwardHeaders.push(['Content-Length', String(out.length)]);
      return { path: url, headers: forwardHeaders, body: out, auth: 'v4', chunkSignatures };
    }

    if (pairs.some(([k, v]) => k === 'X-Amz-Algorithm' && v === ALGORITHM)) {
      const one = (k) => {
        const all = pairs.filter(([key]) => key === k);
        if (all.length !== 1) throw new Refusal(400, 'AuthorizationQueryParametersError', `The presigned URL needs exactly one ${k}`);
        return all[0][1];
      };
      const longDate = one('X-Amz-Date');
      const date = parseAmzDate(longDate);
      if (!date) throw new Refusal(400, 'AuthorizationQueryParametersError', `X-Amz-Date must be of the form yyyyMMddTHHmmssZ: ${longDate}`);
      const expires = one('X-Amz-Expires');
      if (!/^\d+$/.test(expires) || Number(expires) > MAX_PRESIGN_EXPIRY) {
        throw new Refusal(400, 'AuthorizationQueryParametersError', `X-Amz-Expires must be a number of seconds up to ${MAX_PRESIGN_EXPIRY}: ${expires}`);
      }
      const cred = parseCredential(one('X-Amz-Credential'), longDate);
      const given = one('X-Amz-Signature');
      const t = now();
      if (t && t.getTime() > date.getTime() + Number(expires) * 1000) {
        throw new Refusal(403, 'AccessDenied', 'Request has expired', { 'X-Amz-Expires': expires, Expires: new Date(date.getTime() + Number(expires) * 1000).toISOString() });
      }
      if (t && date.getTime() - t.getTime() > MAX_SKEW_MS) {
        throw new Refusal(403, 'AccessDenied', 'Request is not valid yet');
      }
      const signedPairs = pairs.filter(([k]) => k !== 'X-Amz-Signature');
      const tokens = pairs.filter(([k]) => k === 'X-Amz-Security-Token');
      const { signature, canonicalRequest, stringToSign } = await expectedSignature({
        method, path, query: queryObject(signedPairs), headers, signedHeaders: one('X-Amz-SignedHeaders'),
        payloadHash: headers['x-amz-content-sha256'] || UNSIGNED, longDate, cred, token: tokens.length ? tokens[0][1] : undefined,
      });
      if (!sameText(signature, given)) {
        throw mismatch(`signature ${given}, expected ${signature}`, {
          AWSAccessKeyId: cred.accessKey, StringToSign: stringToSign, CanonicalRequest: canonicalRequest,
        });
      }
      const authParams = ['X-Amz-Algorithm', 'X-Amz-Credential', 'X-Amz-Date', 'X-Amz-Expires', 'X-Amz-SignedHeaders',
        'X-Amz-Signature', 'X-Amz-Security-Token'];
      const kept = rawQuery.split('&').filter((p) => p !== '' && !authParams.includes(decodeComponent(p.split('=')[0])));
      return { path: kept.length ? `${path}?${kept.join('&')}` : path, headers: forwardHeaders, body, auth: 'presigned', chunkSignatures: [] };
    }

    const form = method === 'POST' && /^multipart\/form-data/i.test(headers['content-type'] || '')
      ? parseFormData(body, headers['content-type']) : null;
    if (form && form.parts.some((p) => p.name.toLowerCase() === 'x-amz-algorithm')) {
      const fields = {};
      let fileSize = 0;
      for (const p of form.parts) {
        if (p.name === 'file') fileSize = p.data.length;
        else fields[p.name.toLowerCase()] = p.data.toString('utf8');
      }
      if (fields['x-amz-algorithm'] !== ALGORITHM) {
        throw new Refusal(400, 'InvalidArgument', `x-amz-algorithm must be ${ALGORITHM}`);
      }
      for (const k of ['policy', 'x-amz-credential', 'x-amz-date', 'x-amz-signature']) {
        if (fields[k] === undefined) throw new Refusal(400, 'InvalidArgument', `The form needs the field ${k}`);
      }
      const longDate = fields['x-amz-date'];
      if (!parseAmzDate(longDate)) throw new Refusal(400, 'InvalidArgument', `x-amz-date must be of the form yyyyMMddTHHmmssZ: ${longDate}`);
      const cred = parseCredential(fields['x-amz-credential'], longDate);
      const { credentials } = signerFor(cred.accessKey, fields['x-amz-security-token']);
      const hmac = (k, d) => crypto.createHmac('sha256', k).update(d).digest();
      const signingKey = hmac(hmac(hmac(hmac(`AWS4${credentials.secretAccessKey}`, cred.shortDate), cred.region), 's3'), 'aws4_request');
      const want = crypto.createHmac('sha256', signingKey).update(fields.policy).digest('hex');
      if (!sameText(want, fields['x-amz-signature'])) {
        throw mismatch(`policy signature ${fields['x-amz-signature']}, expected ${want}`, { AWSAccessKeyId: cred.accessKey, StringToSign: fields.policy });
      }
      let doc;
      try {
        doc = JSON.parse(Buffer.from(fields.policy, 'base64').toString('utf8'));
      } catch (e) {
        throw new Refusal(400, 'InvalidPolicyDocument', `Invalid Policy: ${e.message}`);
      }
      checkPolicyConditions(doc, fields, path.split('/')[1] || '', fileSize, now());
      const authFields = ['policy', 'x-amz-algorithm', 'x-amz-credential', 'x-amz-date', 'x-amz-signature', 'x-amz-security-token'];
      const kept = form.parts.filter((p) => !authFields.includes(p.name.toLowerCase()));
      const crlf = Buffer.from('\r\n');
      const out = Buffer.concat([...kept.flatMap((p) => [form.delimiter, crlf, p.raw, crlf]), form.delimiter, Buffer.from('--\r\n')]);
      drop(['content-length', 'transfer-encoding']);
      forwardHeaders.push(['Content-Length', String(out.length)]);
      return { path: url, headers: forwardHeaders, body: out, auth: 'post-policy', chunkSignatures: [] };
    }

    const v2 = (headers.authorization || '').startsWith('AWS ') || (queryKeys.has('AWSAccessKeyId') && queryKeys.has('Signature'));
    if (!v2 && headers.authorization) {
      throw new Refusal(400, 'InvalidArgument', `Unsupported Authorization Type: ${headers.authorization.split(' ')[0]}`);
    }
    return { path: url, headers: forwardHeaders, body, auth: v2 ? 'v2' : 'anonymous', chunkSignatures: [] };
  }

  return { verify };
}

// Starts the proxy in front of the s3rver at 127.0.0.1:upstreamPort.
// Resolves to the listening server; its port is server.address().port.
function startProxy({ upstreamPort, port = 0, tls = null, keys = DEFAULT_KEYS, log = () => {} }) {
  const verifier = createVerifier({ keys });
  const agent = new http.Agent({ keepAlive: true, maxSockets: 64 });
  let counter = 0;
  const handler = (req, res) => {
    const chunks = [];
    // A client that goes away mid-request ends only its own request.
    req.on('error', (err) => log(`${req.method} ${req.url} -> client error ${err.message}`));
    res.on('error', (err) => log(`${req.method} ${req.url} -> client error ${err.message}`));
    req.on('aborted', () => log(`${req.method} ${req.url} -> client went away`));
    req.on('data', (c) => chunks.push(c));
    req.on('end', async () => {
      if (req.destroyed && !req.complete) return;
      counter += 1;
      const requestId = `DORVUPROXY${String(counter).padStart(6, '0')}`;
      let out;
      try {
        out = await verifier.verify({ method: req.method, url: req.url, rawHeaders: req.rawHeaders, body: Buffer.concat(chunks) });
      } catch (e) {
        const refusal = e instanceof Refusal ? e : new Refusal(500, 'InternalError', `verifying proxy: ${e.stack || e}`);
        log(`${req.method} ${req.url} -> ${refusal.status} ${refusal.code}: ${refusal.extra.Detail || refusal.message}`);
        const doc = errorDocument(refusal, req.url.split('?')[0], requestId);
        res.writeHead(refusal.status, { 'Content-Type': 'application/xml', 'Content-Length': Buffer.byteLength(doc), 'x-amz-request-id': requestId });
        res.end(req.method === 'HEAD' ? undefined : doc);
        return;
      }
      log(`${req.method} ${req.url} -> forwarded (${out.auth})`);
      const headers = [];
      for (const [k, v] of out.headers) headers.push(k, v);
      const up = http.request({ host: '127.0.0.1', port: upstreamPort, method: req.method, path: out.path, headers, agent }, (ures) => {
        const back = [];
        for (let i = 0; i + 1 < ures.rawHeaders.length; i += 2) {
          const k = ures.rawHeaders[i].toLowerCase();
          if (k !== 'connection' && k !== 'keep-alive') back.push(ures.rawHeaders[i], ures.rawHeaders[i + 1]);
        }
        res.writeHead(ures.statusCode, ures.statusMessage, back);
        ures.on('error', (err) => {
          log(`${req.method} ${req.url} -> upstream answer broken: ${err.message}`);
          res.destroy();
        });
        ures.pipe(res);
      });
      up.on('error', (err) => {
        log(`${req.method} ${req.url} -> upstream error ${err.message}`);
        if (!res.headersSent) res.writeHead(502, { 'Content-Type': 'text/plain' });
        res.end(`verifying proxy: upstream error: ${err.message}\n`);
      });
      up.end(out.body);
    });
  };
  const server = tls ? https.createServer({ key: tls.key, cert: tls.cert }, handler) : http.createServer(handler);
  server.keepAliveTimeout = 60000;
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

module.exports = { createVerifier, startProxy, splitAwsChunked, parseAmzDate, parseFormData, Refusal, DEFAULT_KEYS };

if (require.main === module) {
  const args = process.argv.slice(2);
  const opt = { keys: { ...DEFAULT_KEYS } };
  let cert;
  let key;
  for (let i = 0; i < args.length; i += 1) {
    const a = args[i];
    if (a === '--upstream') opt.upstreamPort = Number(args[++i]);
    else if (a === '--port') opt.port = Number(args[++i]);
    else if (a === '--tls-cert') cert = fs.readFileSync(args[++i]);
    else if (a === '--tls-key') key = fs.readFileSync(args[++i]);
    else if (a === '--key') {
      const [ak, ...rest] = args[++i].split(':');
      opt.keys[ak] = rest.join(':');
    } else {
      process.stderr.write('usage: node verify-proxy.js --upstream PORT [--port N] [--tls-cert F --tls-key F] [--key AK:SECRET ...]\n');
      process.exit(2);
    }
  }
  if (cert || key) opt.tls = { cert, key };
  opt.log = (line) => process.stderr.write(`verify-proxy: ${line}\n`);
  startProxy(opt).then((server) => {
    process.stdout.write(`${JSON.stringify({ proxy: server.address().port })}\n`);
    const stop = () => server.close(() => process.exit(0));
    process.on('SIGTERM', stop);
    process.on('SIGINT', stop);
  }, (err) => {
    process.stderr.write(`verify-proxy: ${err.message}\n`);
    process.exit(1);
  });
}
