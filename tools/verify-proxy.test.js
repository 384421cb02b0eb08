'use strict';
// Known-answer tests of the verifying proxy's checks: the published V4
// examples (header signatures, a presigned URL, a chunk-signed upload) must
// pass, and each with one byte changed must be refused.
//   node --test tools/verify-proxy.test.js
const test = require('node:test');
const assert = require('node:assert');
const crypto = require('crypto');
const { createVerifier, parseAmzDate } = require('./verify-proxy');

const AK = 'AKIAIOSFODNN7EXAMPLE';
const SK = 'wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY';
const DATE = '20130524T000000Z';
const SCOPE = `${AK}/20130524/us-east-1/s3/aws4_request`;
const EMPTY = 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855';
const HOST = 'examplebucket.s3.amazonaws.com';
const at = (ms) => () => new Date(parseAmzDate(DATE).getTime() + ms);
const verifier = createVerifier({ keys: { [AK]: SK }, now: at(0) });

function raw(headers) {
  return headers.flatMap(([k, v]) => [k, v]);
}

function authorization(signedHeaders, signature, sep = ', ') {
  return `AWS4-HMAC-SHA256 Credential=${SCOPE}${sep}SignedHeaders=${signedHeaders}${sep}Signature=${signature}`;
}

// Changes one hex digit of a signature.
function flip(sig, i = 10) {
  return sig.slice(0, i) + (sig[i] === '0' ? '1' : '0') + sig.slice(i + 1);
}

async function refusedWith(promise, code) {
  await assert.rejects(promise, (e) => {
    assert.strictEqual(e.code, code, `${e.code}: ${e.message} ${JSON.stringify(e.extra || {})}`);
    return true;
  });
}

const putBody = Buffer.from('Welcome to Amazon S3.');
const headerCases = [
  {
    name: 'GET object with a range',
    method: 'GET', url: '/test.txt',
    headers: [['Host', HOST], ['Range', 'bytes=0-9'], ['x-amz-content-sha256', EMPTY], ['x-amz-date', DATE]],
    signed: 'host;range;x-amz-content-sha256;x-amz-date',
    signature: 'f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41',
  },
  {
    name: 'PUT object with a dollar in its name',
    method: 'PUT', url: '/test%24file.text', body: putBody,
    headers: [['Host', HOST], ['Date', 'Fri, 24 May 2013 00:00:00 GMT'], ['x-amz-date', DATE],
      ['x-amz-storage-class', 'REDUCED_REDUNDANCY'],
      ['x-amz-content-sha256', crypto.createHash('sha256').update(putBody).digest('hex')]],
    signed: 'date;host;x-amz-content-sha256;x-amz-date;x-amz-storage-class',
    signature: '98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd',
  },
  {
    name: 'GET bucket lifecycle',
    method: 'GET', url: '/?lifecycle',
    headers: [['Host', HOST], ['x-amz-date', DATE], ['x-amz-content-sha256', EMPTY]],
    signed: 'host;x-amz-content-sha256;x-amz-date',
    signature: 'fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543',
  },
  {
    name: 'GET bucket listing',
    method: 'GET', url: '/?max-keys=2&prefix=J',
    headers: [['Host', HOST], ['x-amz-date', DATE], ['x-amz-content-sha256', EMPTY]],
    signed: 'host;x-amz-content-sha256;x-amz-date',
    signature: '34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7',
  },
];

function headerRequest(c, { signature = c.signature, url = c.url, headers = c.headers, signed = c.signed } = {}) {
  return {
    method: c.method, url, body: c.body,
    rawHeaders: raw([...headers, ['Authorization', authorization(signed, signature)]]),
  };
}

test('V4 header signatures of the published examples', async (t) => {
  for (const c of headerCases) {
    await t.test(c.name, async () => {
      const out = await verifier.verify(headerRequest(c));
      assert.strictEqual(out.auth, 'v4');
      assert.ok(!out.headers.some(([k]) => k.toLowerCase() === 'authorization'), 'the authentication is not forwarded');
      await refusedWith(verifier.verify(headerRequest(c, { signature: flip(c.signature) })), 'SignatureDoesNotMatch');
      // A signed header's value changed on the way.
      const changed = c.headers.map(([k, v]) => (k === 'x-amz-date' || k === 'Host' ? [k, v] : [k, `${v}x`]));
      await refusedWith(verifier.verify(headerRequest(c, { headers: changed })), 'SignatureDoesNotMatch');
      // The path or query changed on the way.
      await refusedWith(verifier.verify(headerRequest(c, { url: c.url.includes('?') ? `${c.url}&x` : `${c.url}x` })), 'SignatureDoesNotMatch');
    });
  }
});

test('V4 header signature refusals', async (t) => {
  const c = headerCases[0];
  await t.test('a signed header missing from the request', async () => {
    await refusedWith(verifier.verify(headerRequest(c, { headers: c.headers.filter(([k]) => k !== 'Range') })), 'SignatureDoesNotMatch');
  });
  await t.test('host not signed', async () => {
    await refusedWith(verifier.verify(headerRequest(c, { signed: 'range;x-amz-content-sha256;x-amz-date' })), 'SignatureDoesNotMatch');
  });
  await t.test('an unknown access key', async () => {
    const r = headerRequest(c);
    r.rawHeaders = raw([...c.headers, ['Authorization', authorization(c.signed, c.signature).replace(AK, 'AKIANOSUCHKEY0000000')]]);
    await refusedWith(verifier.verify(r), 'InvalidAccessKeyId');
  });
  await t.test('a request time too far from now', async () => {
    const late = createVerifier({ keys: { [AK]: SK }, now: at(16 * 60 * 1000) });
    await refusedWith(late.verify(headerRequest(c)), 'RequestTimeTooSkewed');
  });
  await t.test('a body that is not the one hashed', async () => {
    const p = headerCases[1];
    const r = headerRequest(p);
    r.body = Buffer.from('Welcome to Amazon S3!');
    await refusedWith(verifier.verify(r), 'XAmzContentSHA256Mismatch');
  });
});

const presignQuery = 'X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=AKIAIOSFODNN7EXAMPLE%2F20130524%2Fus-east-1%2Fs3%2Faws4_request'
  + '&X-Amz-Date=20130524T000000Z&X-Amz-Expires=86400&X-Amz-SignedHeaders=host';
const presignSignature = 'aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404';

test('V4 presigned URL of the published example', async (t) => {
  const request = (sig, v = verifier, extra = '') => v.verify({
    method: 'GET', url: `/test.txt?${presignQuery}${extra}&X-Amz-Signature=${sig}`, rawHeaders: ['Host', HOST],
  });
  await t.test('accepted within its expiry, forwarded without its signature', async () => {
    const out = await request(presignSignature, createVerifier({ keys: { [AK]: SK }, now: at(86399 * 1000) }));
    assert.strictEqual(out.auth, 'presigned');
    assert.strictEqual(out.path, '/test.txt');
  });
  await t.test('one byte of the signature changed', async () => {
    await refusedWith(request(flip(presignSignature, 63)), 'SignatureDoesNotMatch');
  });
  await t.test('a query parameter added after signing', async () => {
    await refusedWith(request(presignSignature, verifier, '&response-content-type=text%2Fplain'), 'SignatureDoesNotMatch');
  });
  await t.test('expired', async () => {
    await refusedWith(request(presignSignature, createVerifier({ keys: { [AK]: SK }, now: at(86401 * 1000) })), 'AccessDenied');
  });
});

const chunkSigs = [
  'ad80c730a21e5b8d04586a2213dd63b9a0e99e0e2307b0ade35a65485a288648',
  '0055627c9e194cb4542bae2aa5492e3c1575bbb81b612b7d234b86a503ef5497',
  'b6c6ea8a5354eaf15b3cb7646744f4275b71ea724fed81ceb9323e279d449df9',
];
const seed = '4f232c4386841ef735655705268965c44a0e4690baa4adea153f7db9fa80a0a9';

function chunkedBody(sigs = chunkSigs, data1 = Buffer.alloc(65536, 'a')) {
  return Buffer.concat([
    Buffer.from(`10000;chunk-signature=${sigs[0]}\r\n`), data1, Buffer.from('\r\n'),
    Buffer.from(`400;chunk-signature=${sigs[1]}\r\n`), Buffer.alloc(1024, 'a'), Buffer.from('\r\n'),
    Buffer.from(`0;chunk-signature=${sigs[2]}\r\n\r\n`),
  ]);
}

function streamingRequest(body, { sep = ',', decoded = '66560' } = {}) {
  return {
    method: 'PUT', url: '/examplebucket/chunkObject.txt', body,
    rawHeaders: raw([
      ['Host', 's3.amazonaws.com'], ['x-amz-date', DATE], ['x-amz-storage-class', 'REDUCED_REDUNDANCY'],
      ['Authorization', authorization('content-encoding;content-length;host;x-amz-content-sha256;x-amz-date;x-amz-decoded-content-length;x-amz-storage-class', seed, sep)],
      ['x-amz-content-sha256', 'STREAMING-AWS4-HMAC-SHA256-PAYLOAD'], ['Content-Encoding', 'aws-chunked'],
      ['x-amz-decoded-content-length', decoded], ['Content-Length', '66824'],
    ]),
  };
}

test('chunk-signed upload of the published example', async (t) => {
  await t.test('accepted and forwarded decoded', async () => {
    for (const sep of [',', ', ']) {
      const out = await verifier.verify(streamingRequest(chunkedBody(), { sep }));
      assert.deepStrictEqual(out.chunkSignatures, chunkSigs);
      assert.ok(out.body.equals(Buffer.alloc(66560, 'a')));
      const h = Object.fromEntries(out.headers.map(([k, v]) => [k.toLowerCase(), v]));
      assert.strictEqual(h['content-length'], '66560');
      assert.strictEqual(h['content-encoding'], undefined);
      assert.strictEqual(h['x-amz-decoded-content-length'], undefined);
      assert.strictEqual(h.authorization, undefined);
    }
  });
  for (let i = 0; i < 3; i += 1) {
    await t.test(`chunk ${i + 1} signature changed`, async () => {
      const sigs = [...chunkSigs];
      sigs[i] = flip(sigs[i]);
      await refusedWith(verifier.verify(streamingRequest(chunkedBody(sigs))), 'SignatureDoesNotMatch');
    });
  }
  await t.test('one data byte changed', async () => {
    const data = Buffer.alloc(65536, 'a');
    data[1000] = 0x62;
    await refusedWith(verifier.verify(streamingRequest(chunkedBody(chunkSigs, data))), 'SignatureDoesNotMatch');
  });
  await t.test('seed signature changed', async () => {
    const r = streamingRequest(chunkedBody());
    const i = r.rawHeaders.indexOf('Authorization') + 1;
    r.rawHeaders[i] = r.rawHeaders[i].replace(seed, flip(seed));
    await refusedWith(verifier.verify(r), 'SignatureDoesNotMatch');
  });
  await t.test('final chunk missing', async () => {
    const body = chunkedBody();
    await refusedWith(verifier.verify(streamingRequest(body.subarray(0, body.length - 88))), 'IncompleteBody');
  });
});

// A browser form signed with the V4 POST policy signature.
function policyForm(doc, fields, file, { secret = SK, policyEdit = (p) => p } = {}) {
  const policy = policyEdit(Buffer.from(JSON.stringify(doc)).toString('base64'));
  const hmac = (k, d) => crypto.createHmac('sha256', k).update(d).digest();
  const key = hmac(hmac(hmac(hmac(`AWS4${secret}`, '20130524'), 'us-east-1'), 's3'), 'aws4_request');
  const all = {
    ...fields, policy, 'x-amz-algorithm': 'AWS4-HMAC-SHA256', 'x-amz-credential': SCOPE, 'x-amz-date': DATE,
    'x-amz-signature': crypto.createHmac('sha256', key).update(Buffer.from(JSON.stringify(doc)).toString('base64')).digest('hex'),
  };
  const b = 'formboundary42';
  let text = '';
  for (const [k, v] of Object.entries(all)) text += `--${b}\r\nContent-Disposition: form-data; name="${k}"\r\n\r\n${v}\r\n`;
  const body = Buffer.concat([Buffer.from(text), Buffer.from(`--${b}\r\nContent-Disposition: form-data; name="file"; filename="f"\r\n\r\n`),
    Buffer.from(file), Buffer.from(`\r\n--${b}--\r\n`)]);
  return {
    method: 'POST', url: '/examplebucket', body,
    rawHeaders: raw([['Host', HOST], ['Content-Type', `multipart/form-data; boundary=${b}`], ['Content-Length', String(body.length)]]),
  };
}

test('V4 POST policy forms', async (t) => {
  const fields = { key: 'user/a.txt', bucket: 'examplebucket', 'x-amz-meta-color': 'red' };
  const conditions = [['eq', '$key', 'user/a.txt'], ['eq', '$bucket', 'examplebucket'], ['eq', '$x-amz-meta-color', 'red'],
    ['eq', '$x-amz-date', DATE], ['eq', '$x-amz-algorithm', 'AWS4-HMAC-SHA256'], ['eq', '$x-amz-credential', SCOPE],
    ['content-length-range', 1, 10]];
  const doc = { expiration: '2013-05-24T00:10:00.5Z', conditions };

  await t.test('a good form passes without its signature fields', async () => {
    const out = await verifier.verify(policyForm(doc, fields, 'hello'));
    assert.strictEqual(out.auth, 'post-policy');
    const form = require('./verify-proxy').parseFormData(out.body, 'multipart/form-data; boundary=formboundary42');
    assert.deepStrictEqual(form.parts.map((p) => p.name), ['key', 'bucket', 'x-amz-meta-color', 'file']);
    assert.strictEqual(form.parts[3].data.toString(), 'hello');
    assert.strictEqual(out.headers.find(([k]) => k === 'Content-Length')[1], String(out.body.length));
  });
  await t.test('one changed byte of the policy is refused', async () => {
    await refusedWith(verifier.verify(policyForm(doc, fields, 'hello', { policyEdit: (p) => flip(p, 5) })), 'SignatureDoesNotMatch');
  });
  await t.test('a wrong secret is refused', async () => {
    await refusedWith(verifier.verify(policyForm(doc, fields, 'hello', { secret: 'other' })), 'SignatureDoesNotMatch');
  });
  const cases = [
    ['a field that breaks a condition', doc, { ...fields, key: 'user/b.txt' }, 'hello'],
    ['a field no condition names', doc, { ...fields, acl: 'public-read' }, 'hello'],
    ['a file too large', doc, fields, 'hello world'],
    ['an expired policy', { ...doc, expiration: '2013-05-23T23:59:59Z' }, fields, 'hello'],
  ];
  for (const [name, d, f, file] of cases) {
    await t.test(name, async () => refusedWith(verifier.verify(policyForm(d, f, file)), 'AccessDenied'));
  }
  await t.test('starts-with', async () => {
    const d = { ...doc, conditions: [...conditions.slice(1), ['starts-with', '$key', 'user/']] };
    assert.strictEqual((await verifier.verify(policyForm(d, fields, 'hello'))).auth, 'post-policy');
    await refusedWith(verifier.verify(policyForm(d, { ...fields, key: 'other/a' }, 'hello')), 'AccessDenied');
  });
});
