// A Samsung Tizen television stand-in for the tests: the application
// interface on port 8001 ("/api/v2/applications/<id>": GET installed check,
// POST launch, PUT store page, which installs the application), the
// native-connect service's "/write" on the same port, and the receiver
// application, which on launch connects back to the websocket server that
// "/write" named and follows its instructions: it reports "none" when it
// connects, fetches the stream of a LOAD, reports "ready", and "playing" on
// PLAY. Events go to standard output as JSON lines.
'use strict';
const http = require('http');
const WebSocket = require('ws');

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const emit = (event) => process.stdout.write(JSON.stringify(event) + '\n');

const address = args.address;
const appId = args.app;
const storeId = args.store;
let installed = args.installed === 'yes';
const refuse = args.refuse === 'yes';
const cmaf = args.cmaf === 'yes';
let target = null;  // the websocket server "/write" published
let receiver = null;

function status(message) {
  if (receiver && receiver.readyState === WebSocket.OPEN)
    receiver.send(JSON.stringify({ uuid: address, message }));
}

function fetchStream(url) {
  http.get(url, (res) => {
    let bytes = 0;
    res.on('data', (chunk) => {
      bytes += chunk.length;
      if (bytes >= 1024) {
        emit({ event: 'fetched', url, status: res.statusCode, bytes });
        res.destroy();
        status({ status: 'ready' });
      }
    });
    res.on('end', () => {
      if (bytes < 1024) {
        emit({ event: 'fetched', url, status: res.statusCode, bytes });
        status({ status: 'ready' });
      }
    });
  }).on('error', (e) => emit({ event: 'fetchFailed', url, error: e.message }));
}

function launchReceiver() {
  if (!target) return emit({ event: 'noTarget' });
  if (receiver) receiver.terminate();
  receiver = new WebSocket(`ws://${target.ip}:${target.port}/`, { localAddress: address });
  receiver.on('open', () => {
    emit({ event: 'connected', target });
    status({ status: 'none', isCMAF: cmaf, rotation: false });
  });
  receiver.on('message', (data) => {
    const text = data.toString();
    let message;
    try { message = JSON.parse(text); } catch (e) { return emit({ event: 'text', text }); }
    emit({ event: 'instruction', message });
    if (message.instruction === 'LOAD') fetchStream(message.url);
    if (message.instruction === 'PLAY') status({ status: 'playing', position: 0 });
    if (message.instruction === 'STOP') status({ status: 'stopped' });
  });
  receiver.on('close', () => emit({ event: 'receiverClosed' }));
  receiver.on('error', (e) => emit({ event: 'receiverError', error: e.message }));
}

const server = http.createServer((req, res) => {
  const url = new URL(req.url, `http://${address}:8001`);
  emit({ event: 'request', method: req.method, path: url.pathname, query: url.search });
  const reply = (code, body) => { res.writeHead(code, { 'Content-Type': 'application/json' }); res.end(body); };
  if (url.pathname === '/write') {
    target = { uuid: url.searchParams.get('uuid'), ip: url.searchParams.get('ip'), port: url.searchParams.get('port') };
    return reply(200, 'OK');
  }
  const match = url.pathname.match(/^\/api\/v2\/applications\/(.+)$/);
  if (!match) return reply(404, '{"message":"Not found"}');
  const id = decodeURIComponent(match[1]);
  if (refuse) return reply(401, '{"message":"Unauthorized"}');
  if (req.method === 'PUT' && id === storeId) {
    installed = true;
    return reply(200, 'true');
  }
  if (id !== appId) return reply(404, '{"message":"NOT FOUND"}');
  if (req.method === 'GET') {
    if (!installed) return reply(404, '{"code":404,"message":"Not found error."}');
    return reply(200, JSON.stringify({ id: appId, name: 'CorvaneTV', running: receiver !== null, visible: true }));
  }
  if (req.method === 'POST') {
    if (!installed) return reply(404, '{"message":"NOT FOUND"}');
    reply(200, 'true');
    return launchReceiver();
  }
  reply(405, '{}');
});
server.listen(8001, address, () => emit({ event: 'ready' }));
process.on('SIGTERM', () => process.exit(0));
