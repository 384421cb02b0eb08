'use strict';
// Runs the S3 test bed's servers in one process: s3rver on a free loopback
// port, over TLS when given a certificate and key, and with --proxy the
// signature-verifying proxy in front of it (then the proxy serves TLS and
// s3rver plain HTTP behind it).
//   node s3-bed.js --dir DIR [--tls-cert F --tls-key F] [--proxy] [--key AK:SECRET ...]
//                  [--allow-mismatched-signatures]
// Prints {"s3rver": PORT, "proxy": PORT or 0} on its standard output once
// everything listens; logs go to the standard error. Ends on SIGTERM/SIGINT.
const fs = require('fs');
const S3rver = require('s3rver');
const { startProxy, DEFAULT_KEYS } = require('./verify-proxy');

async function main() {
  const args = process.argv.slice(2);
  let dir;
  let cert;
  let key;
  let proxy = false;
  let lenient = false;
  const keys = { ...DEFAULT_KEYS };
  for (let i = 0; i < args.length; i += 1) {
    const a = args[i];
    if (a === '--dir') dir = args[++i];
    else if (a === '--tls-cert') cert = fs.readFileSync(args[++i]);
    else if (a === '--tls-key') key = fs.readFileSync(args[++i]);
    else if (a === '--proxy') proxy = true;
    else if (a === '--allow-mismatched-signatures') lenient = true;
    else if (a === '--key') {
      const [ak, ...rest] = args[++i].split(':');
      keys[ak] = rest.join(':');
    } else {
      throw new Error(`unknown argument ${a}`);
    }
  }
  if (!dir) throw new Error('--dir is needed');
  const tls = cert || key ? { cert, key } : null;
  const options = { address: '127.0.0.1', port: 0, silent: true, directory: dir };
  if (lenient) options.allowMismatchedSignatures = true;
  if (tls && !proxy) Object.assign(options, tls);
  const s3rver = new S3rver(options);
  const info = await s3rver.run();
  let proxyServer = null;
  if (proxy) {
    proxyServer = await startProxy({
      upstreamPort: info.port, tls, keys, log: (line) => process.stderr.write(`verify-proxy: ${line}\n`),
    });
  }
  process.stdout.write(`${JSON.stringify({ s3rver: info.port, proxy: proxyServer ? proxyServer.address().port : 0 })}\n`);
  const stop = async () => {
    if (proxyServer) proxyServer.close();
    await s3rver.close();
    process.exit(0);
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

// A fault in one request is logged; the servers go on for the others.
process.on('uncaughtException', (err) => process.stderr.write(`s3-bed: uncaught: ${err.stack || err}\n`));

main().catch((err) => {
  process.stderr.write(`s3-bed: ${err.stack || err}\n`);
  process.exit(1);
});
