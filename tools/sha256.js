'use strict';
// The hash constructor the V4 signer needs: SHA-256, or HMAC-SHA256 when
// given a secret, from node's crypto module.
const crypto = require('crypto');

function toBuffer(data) {
  if (typeof data === 'string') return Buffer.from(data, 'utf8');
  if (ArrayBuffer.isView(data)) return Buffer.from(data.buffer, data.byteOffset, data.byteLength);
  return Buffer.from(data);
}

class Sha256 {
  constructor(secret) {
    this.secret = secret === undefined ? undefined : toBuffer(secret);
    this.reset();
  }
  update(data) { this.hash.update(toBuffer(data)); }
  digest() { return Promise.resolve(new Uint8Array(this.hash.digest())); }
  reset() {
    this.hash = this.secret === undefined ? crypto.createHash('sha256') : crypto.createHmac('sha256', this.secret);
  }
}

module.exports = { Sha256, toBuffer };
