// A relay service stand-in for the tests: a TLS websocket server that puts
// every sender into the session it asks for, announces one player there and
// plays that player itself. The player answers INFOREQUEST with the given
// properties, reports a playback state for each PLAYBACKCONTROL command and
// writes the stream pieces it receives, decoded, in arrival order to a file.
// Events go to standard output as JSON lines; commands come as JSON lines on
// standard input: {"cmd":"drop"} closes every connection, {"cmd":"stall"}
// stops reading from the senders, {"cmd":"resume"} reads again,
// {"cmd":"proxy"} announces a proxy in the session, {"cmd":"lost","id":...}
// reports a lost participant.
'use strict';
const fs = require('fs');
const https = require('https');
const readline = require('readline');
const { WebSocketServer } = require('ws');

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const emit = (event) => process.stdout.write(JSON.stringify(event) + '\n');

const playerId = args.player || 'player-1';
const properties = JSON.parse(args.props || '{}');
const streamFile = args.stream;
const statusFor = { PLAY: 'playing', PAUSE: 'paused', RESUME: 'playing', STOP: 'stopped' };

const server = https.createServer({ cert: fs.readFileSync(args.cert), key: fs.readFileSync(args.key) });
const wss = new WebSocketServer({ server, maxPayload: 1 << 20 });
const sockets = new Set();
let connections = 0;
let session = null;
let pieces = 0;

wss.on('connection', (ws) => {
  sockets.add(ws);
  connections += 1;
  const sender = 'sender-' + connections;
  emit({ event: 'connection', count: connections });
  ws.on('close', () => sockets.delete(ws));
  ws.on('message', (data) => {
    let message;
    try { message = JSON.parse(data.toString()); } catch (e) { emit({ event: 'bad', text: data.toString() }); return; }
    if (message.action === 'connect') {
      session = message.message.session;
      emit({ event: 'connect', session, roles: message.message.roles });
      ws.send(JSON.stringify({ SESSION_ID: session, PEERS: [
        { connection: sender, roles: ['observer', 'sender'] }, { connection: playerId, roles: ['player'] }] }));
      return;
    }
    if (message.action !== 'send') { emit({ event: 'action', message }); return; }
    const type = message.contenttype;
    if (type === 'videofragment' || type === 'lastvideofragment') {
      pieces += 1;
      const bytes = Buffer.from(message.content, 'base64');
      if (streamFile) fs.appendFileSync(streamFile, bytes);
      emit({ event: 'piece', peer: message.peer, seq: message.sequencenumber, last: type === 'lastvideofragment',
             size: bytes.length, count: pieces });
      return;
    }
    emit({ event: 'send', peer: message.peer, contenttype: type, content: message.content });
    if (message.peer !== playerId) return;
    if (type === 'INFOREQUEST') {
      ws.send(JSON.stringify({ contenttype: 'INFORESPONSE', peer: playerId, content: JSON.stringify(properties) }));
    } else if (type === 'PLAYBACKCONTROL') {
      const status = statusFor[message.content] || 'playing';
      ws.send(JSON.stringify({ contenttype: 'PLAYBACKSTATE', peer: playerId,
                               content: { status, position: 12, duration: 0 } }));
    }
  });
});

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  let command;
  try { command = JSON.parse(line); } catch (e) { return; }
  if (command.cmd === 'drop') for (const ws of sockets) ws.terminate();
  if (command.cmd === 'stall') for (const ws of sockets) ws._socket.pause();
  if (command.cmd === 'resume') for (const ws of sockets) ws._socket.resume();
  if (command.cmd === 'proxy')
    for (const ws of sockets)
      ws.send(JSON.stringify({ SESSION_ID: session, PEER: { connection: 'proxy-1', roles: ['playerproxy'] } }));
  if (command.cmd === 'lost')
    for (const ws of sockets) ws.send(JSON.stringify({ LOST_CONNECTION: command.id }));
  emit({ event: 'done', cmd: command.cmd });
});
process.stdin.on('end', () => process.exit(0));

server.listen(Number(args.port || 0), args.host || '127.0.0.1', () => {
  emit({ event: 'ready', port: server.address().port });
});
