// A webOS television stand-in for the tests: the SSAP control channel on a
// secure websocket (PIN pairing, the application list, launch and close).
// Events go to standard output as JSON lines; commands come on standard input.
'use strict';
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
const keys = new Set();

function emit(event) { process.stdout.write(JSON.stringify(event) + '\n'); }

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
      return reply({ type: 'response', payload: { returnValue: true, id: message.payload.id, sessionId: 'session-1' } });
    }
    if (message.uri === 'ssap://system.launcher/close') {
      emit({ event: 'close', payload: message.payload });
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
});
process.stdin.on('end', () => process.exit(0));

server.listen(port, host, () => emit({ event: 'ready', port }));
