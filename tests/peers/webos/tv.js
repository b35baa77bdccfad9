// A webOS television stand-in for the tests: the SSAP control channel on a
// secure websocket (PIN pairing, the application list, launch and close);
// with --uuid, the answers to the webOS search (SSDP on port 1900 and the
// description on --desc-port); and the receiver application, which a launch
// with the websocket server's "ip" and "port" starts: it connects back,
// reports "none"/"init", fetches the stream a LOAD names, reports "ready",
// "playing" on PLAY, "stopped" on STOP, answers each heartbeat with its
// status, and a close of the application ends it.
// Events go to standard output as JSON lines; commands come on standard input.
'use strict';
const dgram = require('dgram');
const http = require('http');
const https = require('https');
const fs = require('fs');
const crypto = require('crypto');
const readline = require('readline');
const { WebSocketServer } = require('ws');

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const host = args.host || '127.0.0.1';
const port = Number(args.port || 3001);
const pin = args.pin || '1234';
const osVersion = Number(args['os-version'] || 4.0);
let apps = JSON.parse(args.apps || '[]');
const keys = new Set((args.keys || '').split(',').filter((key) => key));
const uuid = args.uuid;
const descPort = Number(args['desc-port'] || 3000);
const serviceType = 'urn:lge-com:service:webos-second-screen:1';

function emit(event) { process.stdout.write(JSON.stringify(event) + '\n'); }

// The receiver application.
let receiver = null;
let receiverStatus = 'none';

function report(status, extra) {
  receiverStatus = status;
  if (receiver && receiver.readyState === receiver.OPEN)
    receiver.send(JSON.stringify({ uuid: host, message: Object.assign({ status }, extra || {}) }));
}

function fetchStream(url) {
  http.get(url, { localAddress: host }, (res) => {
    const chunks = [];
    let bytes = 0;
    const done = () => {
      const head = Buffer.concat(chunks).subarray(0, 64);
      emit({ event: 'fetched', url, status: res.statusCode, bytes, head: head.toString('hex') });
      report('ready');
    };
    res.on('data', (chunk) => {
      if (bytes < 64) chunks.push(chunk);
      bytes += chunk.length;
    });
    res.on('end', done);
  }).on('error', (e) => emit({ event: 'fetchFailed', url, error: e.message }));
}

function startReceiver(params) {
  if (!params || !params.ip || !params.port) return;
  if (receiver) receiver.terminate();
  const { WebSocket } = require('ws');
  receiver = new WebSocket(`ws://${params.ip}:${params.port}/`, { localAddress: host });
  receiver.on('open', () => {
    emit({ event: 'receiverConnected', ip: params.ip, port: params.port });
    report('none', { msg: 'init' });
  });
  receiver.on('message', (data) => {
    const text = data.toString();
    if (text === 'heartbeat') return report(receiverStatus);
    let message;
    try { message = JSON.parse(text); } catch (e) { return emit({ event: 'receiverText', text }); }
    emit({ event: 'instruction', message });
    if (message.instruction === 'LOAD') fetchStream(message.url);
    if (message.instruction === 'PLAY') report('playing', { position: 0 });
    if (message.instruction === 'STOP') report('stopped');
  });
  receiver.on('close', () => emit({ event: 'receiverClosed' }));
  receiver.on('error', (e) => emit({ event: 'receiverError', error: e.message }));
}

function stopReceiver() {
  if (!receiver) return;
  receiver.close();
  receiver = null;
  receiverStatus = 'none';
}

// The webOS search's answers.
if (uuid) {
  const description = `<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0"><specVersion><major>1</major><minor>0</minor></specVersion><device>
<deviceType>urn:schemas-upnp-org:device:Basic:1</deviceType><friendlyName>Test webOS TV</friendlyName>
<manufacturer>LG Electronics</manufacturer><modelName>OLED55</modelName><modelNumber>55</modelNumber>
<modelDescription>webOS TV</modelDescription><UDN>uuid:${uuid}</UDN>
<serviceList><service><serviceType>${serviceType}</serviceType><serviceId>urn:lge-com:serviceId:webos-second-screen-3000-3001</serviceId></service></serviceList>
</device></root>`;
  http.createServer((req, res) => {
    emit({ event: 'description', path: req.url });
    res.writeHead(200, { 'Content-Type': 'text/xml' });
    res.end(description);
  }).listen(descPort, host);
  const ssdp = dgram.createSocket({ type: 'udp4', reuseAddr: true });
  ssdp.on('message', (data, sender) => {
    const text = data.toString();
    if (!text.startsWith('M-SEARCH')) return;
    const st = (text.split('\r\n').find((line) => line.toLowerCase().startsWith('st:')) || '').slice(3).trim();
    if (st !== serviceType) return;
    emit({ event: 'search', from: sender.address });
    const answer = `HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\n` +
      `LOCATION: http://${host}:${descPort}/desc.xml\r\nSERVER: WebOS/4.0 UPnP/1.0\r\n` +
      `ST: ${serviceType}\r\nUSN: uuid:${uuid}::${serviceType}\r\n\r\n`;
    ssdp.send(answer, sender.port, sender.address);
  });
  ssdp.bind(1900, () => ssdp.addMembership('239.255.255.250', host));
}

const server = https.createServer({ cert: fs.readFileSync(args.cert), key: fs.readFileSync(args.key) });
const wss = new WebSocketServer({ server, maxPayload: 1024 * 1024 });
const sockets = new Set();

wss.on('connection', (socket) => {
  sockets.add(socket);
  emit({ event: 'connect' });
  socket.send(JSON.stringify({ type: 'hello', payload: { deviceOSReleaseVersion: osVersion } }));
  socket.on('close', () => { sockets.delete(socket); emit({ event: 'disconnect' }); });
  socket.on('message', (data) => {
    let message;
    try { message = JSON.parse(data.toString()); } catch (e) { emit({ event: 'bad-frame' }); return; }
    const reply = (frame) => socket.send(JSON.stringify(Object.assign({ id: message.id }, frame)));
    if (message.type === 'register') {
      const key = message.payload && message.payload['client-key'];
      emit({ event: 'register', withKey: key !== undefined, manifest: message.payload && message.payload.manifest });
      if (key !== undefined && keys.has(key)) return reply({ type: 'registered', payload: { 'client-key': key } });
      socket.awaitingPin = true;
      return reply({ type: 'response', payload: { pairingType: 'PIN', returnValue: true } });
    }
    if (message.uri === 'ssap://pairing/setPin') {
      const given = message.payload && message.payload.pin;
      emit({ event: 'setPin', pin: given, raw: data.toString() });
      if (!socket.awaitingPin || given !== pin)
        return reply({ type: 'error', error: '500 Application error', payload: { errorText: 'Invalid pin code' } });
      socket.awaitingPin = false;
      const key = crypto.randomBytes(16).toString('hex');
      keys.add(key);
      return reply({ type: 'registered', payload: { 'client-key': key } });
    }
    if (message.uri === 'ssap://com.webos.applicationManager/listApps') {
      emit({ event: 'listApps' });
      return reply({ type: 'response', payload: { returnValue: true, apps: apps.map((id) => ({ id })) } });
    }
    if (message.uri === 'ssap://system.launcher/launch') {
      emit({ event: 'launch', payload: message.payload });
      reply({ type: 'response', payload: { returnValue: true, id: message.payload.id, sessionId: 'session-1' } });
      return startReceiver(message.payload.params);
    }
    if (message.uri === 'ssap://system.launcher/close') {
      emit({ event: 'close', payload: message.payload });
      stopReceiver();
      return reply({ type: 'response', payload: { returnValue: true } });
    }
    emit({ event: 'unknown', message });
  });
});

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  let command;
  try { command = JSON.parse(line); } catch (e) { return; }
  if (command.command === 'drop') for (const socket of sockets) socket.terminate();
  if (command.command === 'apps') apps = command.apps;
  // What the relay hands the application of a relay-announced television.
  if (command.command === 'connect') startReceiver({ ip: command.ip, port: command.port });
});
process.stdin.on('end', () => process.exit(0));

server.listen(port, host, () => emit({ event: 'ready', port }));
