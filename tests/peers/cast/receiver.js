// A Cast receiver stand-in for tests: a castv2 TLS server that answers
// heartbeat, connection, receiver and media messages from a small script, and
// serves a device description over HTTP; like a real receiver's, it
// describes a DIAL device with its DIAL service (whose description it serves
// at /ssdp/dial.xml) under the receiver's uuid. Every event goes to stdout as one
// JSON line; commands arrive on stdin as JSON lines. After the command
// {"cmd":"fetch","file":F,"bytes":N}, a LOAD makes it GET the loaded URL
// (loopback addresses only, or the addresses of the test's own namespace
// given as "hosts") and save the first N bytes of the body to F, which grows
// as the body comes, so that a test can wait for what has arrived;
// {"cmd":"endFetch"} ends the running fetches there. After
// {"cmd":"media","duration":D}, loaded media report the duration D (seconds),
// as a receiver that has read the file does. {"cmd":"description","enabled":false}
// drops description requests unanswered; "status":S answers them with that
// status and no description (a receiver still starting), until a command
// without a status; "uuid":U describes it under that uuid from then on (another
// device at its address), "name":N under that friendly name; "listening":false closes its description port, so
// that connections to it are refused (a TV whose web service is not up yet),
// until "listening":true opens it again. {"cmd":"hold","type":T} holds the answer to the next
// message of type T (LAUNCH, LOAD) and reports it as a "held" event (with
// its "requestId"), until {"cmd":"release"} sends it, as a receiver that is
// slow to answer does; answers held one after another go in the order they
// were held, one a release; a release after its sender has gone is reported
// as an "undelivered" event.
// Each LAUNCH that finds no application running starts a session of its own
// ("session-1", "session-2" ...); a receiver STOP that names another session
// than the running one stops nothing. Each LOAD starts a media session of its
// own (1, 2 ...); a PLAY, PAUSE, SEEK or STOP naming another one is answered
// INVALID_REQUEST and changes nothing. {"cmd":"refuse","type":T} refuses the
// next message of type T: LAUNCH (LAUNCH_ERROR), LOAD (LOAD_FAILED), or
// "ERROR" (the next LOAD is answered with a media status IDLE for an ERROR).
// {"cmd":"accept","enabled":false} closes every new connection at once, as a
// TV whose Cast service restarts does, until a command with true.
// {"cmd":"state"} reports the running application and media as a "state" event.
// {"cmd":"restart"} ends the running application and media, as a TV that
// restarted or came out of stand-by runs none.
// {"cmd":"stopEndsMedia","enabled":true} makes a media STOP end the media
// session, whose answer then lists no media ("status":[]), as some
// receivers do, until a command with false.
// {"cmd":"silent","enabled":true} leaves every message unanswered, on every
// connection, as a TV gone silent with its connections still open, until a
// command with false.
// {"cmd":"finish"} ends the loaded media as a player that has played it to
// its end does: IDLE for FINISHED at its duration, told unasked to every
// sender (a MEDIA_STATUS without "requestId").
//
// node receiver.js --host 127.0.0.1 --cert C --key K --app-id ID
//                  [--name NAME] [--uuid UUID] [--port 8009] [--desc-port 8008]
//                  [--no-auto-launch] [--load-state PLAYING] [--manufacturer 'Google Inc.']
//                  [--listen ADDRESS]
// --listen serves on another address than --host (0.0.0.0: every address of
// the test's namespace); "http" events carry the address a request came to.
'use strict';

const castv2 = require('castv2');
const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const readline = require('readline');

const args = {host: '127.0.0.1', port: 8009, descPort: 8008, name: 'Test TV',
              uuid: '0123456789abcdef0123456789abcdef', autoLaunch: true, loadState: 'PLAYING',
              manufacturer: 'Google Inc.'};
for (let i = 2; i < process.argv.length; i++) {
  const key = process.argv[i];
  const next = () => process.argv[++i];
  if (key === '--host') args.host = next();
  else if (key === '--port') args.port = Number(next());
  else if (key === '--desc-port') args.descPort = Number(next());
  else if (key === '--cert') args.cert = next();
  else if (key === '--key') args.key = next();
  else if (key === '--app-id') args.appId = next();
  else if (key === '--name') args.name = next();
  else if (key === '--uuid') args.uuid = next();
  else if (key === '--no-auto-launch') args.autoLaunch = false;
  else if (key === '--load-state') args.loadState = next();
  else if (key === '--manufacturer') args.manufacturer = next();
  else if (key === '--listen') args.listen = next();
}

function emit(event) { process.stdout.write(JSON.stringify(Object.assign({time: Date.now()}, event)) + '\n'); }

const NS = {
  connection: 'urn:x-cast:com.google.cast.tp.connection',
  heartbeat: 'urn:x-cast:com.google.cast.tp.heartbeat',
  receiver: 'urn:x-cast:com.google.cast.receiver',
  media: 'urn:x-cast:com.google.cast.media',
};

const state = {app: null, media: null, volume: {level: 1, muted: false}, duration: 0, launches: 0, loads: 0};
// The type of the next message refused, and whether new connections are taken.
const refusal = {type: null};
const accepting = {enabled: true};
const silence = {enabled: false};
const stopEndsMedia = {enabled: false};
const transportId = 'web-5';

function receiverStatus(requestId) {
  const status = {volume: state.volume, isActiveInput: true, isStandBy: false,
                  applications: state.app ? [state.app] : []};
  const message = {type: 'RECEIVER_STATUS', status: status};
  if (requestId !== undefined) message.requestId = requestId;
  return message;
}

function mediaStatus(requestId) {
  const message = {type: 'MEDIA_STATUS', status: state.media ? [state.media] : []};
  if (requestId !== undefined) message.requestId = requestId;
  return message;
}

const server = new castv2.Server({key: fs.readFileSync(args.key), cert: fs.readFileSync(args.cert),
                                  minVersion: 'TLSv1.2'});

function sendAll(source, destination, namespace, data) {
  for (const id of Object.keys(server.clients)) server.send(id, source, destination, namespace, data);
}

// The type whose next answer is held, and the held answers, oldest first.
const hold = {type: null, answers: []};

server.on('message', (client, source, destination, namespace, data) => {
  emit({event: 'message', client, source, destination, namespace, data: String(data)});
  let message = null;
  try { message = JSON.parse(data); } catch (e) { return; }
  if (silence.enabled) return;
  const send = (body) => {
    // The sender may have disconnected since: castv2 forgets its clients then,
    // and a socket that the sender closed takes no more writes.
    const entry = server.clients[client];
    if (!entry || !entry.socket.writable) return false;
    server.send(client, destination, source, namespace, JSON.stringify(body));
    return true;
  };
  const held = hold.type !== null && message.type === hold.type;
  if (held) hold.type = null;
  const reply = held ? (body) => {
    hold.answers.push(() => send(body) || emit({event: 'undelivered', type: message.type, client}));
    emit({event: 'held', type: message.type, requestId: message.requestId});
  } : send;
  const refused = refusal.type !== null &&
                  (message.type === refusal.type || (refusal.type === 'ERROR' && message.type === 'LOAD'));
  if (refused) {
    const type = refusal.type;
    refusal.type = null;
    emit({event: 'refused', type});
    if (type === 'LAUNCH') return reply({type: 'LAUNCH_ERROR', reason: 'NOT_FOUND', requestId: message.requestId});
    if (type === 'LOAD') return reply({type: 'LOAD_FAILED', requestId: message.requestId});
    state.media = {mediaSessionId: ++state.loads, playbackRate: 1, playerState: 'IDLE', idleReason: 'ERROR',
                   currentTime: 0, supportedMediaCommands: 15, volume: state.volume, media: message.media};
    return reply(mediaStatus(message.requestId));
  }
  if (namespace === NS.heartbeat && message.type === 'PING') return reply({type: 'PONG'});
  if (namespace === NS.receiver) {
    if (message.type === 'GET_STATUS') return reply(receiverStatus(message.requestId));
    if (message.type === 'LAUNCH' && args.autoLaunch) {
      // A LAUNCH of the running application joins its session, as relaunchIfRunning 0 asks.
      if (!state.app || state.app.appId !== message.appId) {
        state.app = {appId: message.appId, displayName: 'Stand-in', namespaces: [{name: NS.media}],
                     sessionId: 'session-' + (++state.launches), statusText: 'Ready', transportId: transportId};
      }
      return reply(receiverStatus(message.requestId));
    }
    if (message.type === 'STOP') {
      // A STOP that names another session than the running one stops nothing.
      if (message.sessionId === undefined || (state.app && state.app.sessionId === message.sessionId)) {
        state.app = null;
        state.media = null;
      }
      return reply(receiverStatus(message.requestId));
    }
    return;
  }
  if (namespace === NS.media) {
    if (message.type === 'GET_STATUS') return reply(mediaStatus(message.requestId));
    if (message.type === 'LOAD') {
      if (mediaFetch.armed) fetchLoaded(message.media && message.media.contentId);
      state.media = {mediaSessionId: ++state.loads, playbackRate: 1, playerState: args.loadState, currentTime: 0,
                     supportedMediaCommands: 15, volume: state.volume,
                     media: Object.assign({}, message.media, {duration: state.duration})};
      return reply(mediaStatus(message.requestId));
    }
    if (!state.media) return;
    if (['PAUSE', 'PLAY', 'SEEK', 'STOP'].includes(message.type) &&
        message.mediaSessionId !== state.media.mediaSessionId) {
      return reply({type: 'INVALID_REQUEST', reason: 'INVALID_MEDIA_SESSION_ID', requestId: message.requestId});
    }
    if (message.type === 'PAUSE') state.media.playerState = 'PAUSED';
    else if (message.type === 'PLAY') state.media.playerState = 'PLAYING';
    else if (message.type === 'SEEK') state.media.currentTime = message.currentTime;
    else if (message.type === 'STOP' && stopEndsMedia.enabled) state.media = null;
    else if (message.type === 'STOP') {
      state.media.playerState = 'IDLE';
      state.media.idleReason = 'CANCELLED';
    } else return;
    return reply(mediaStatus(message.requestId));
  }
});

function command(line) {
  let cmd = null;
  try { cmd = JSON.parse(line); } catch (e) { return emit({event: 'error', what: 'bad command'}); }
  if (cmd.cmd === 'send') sendAll(cmd.source || 'receiver-0', cmd.destination || 'sender-0', cmd.namespace, cmd.data);
  else if (cmd.cmd === 'ping') sendAll('receiver-0', 'sender-0', NS.heartbeat, '{"type":"PING"}');
  else if (cmd.cmd === 'raw') {
    for (const id of Object.keys(server.clients)) server.clients[id].socket.write(Buffer.from(cmd.hex, 'hex'));
  } else if (cmd.cmd === 'close') {
    for (const id of Object.keys(server.clients)) server.clients[id].socket.end();
  } else if (cmd.cmd === 'hold') {
    hold.type = String(cmd.type);
  } else if (cmd.cmd === 'release') {
    const answer = hold.answers.shift();
    if (answer) answer();
  } else if (cmd.cmd === 'refuse') {
    refusal.type = String(cmd.type);
  } else if (cmd.cmd === 'accept') {
    accepting.enabled = !!cmd.enabled;
  } else if (cmd.cmd === 'restart') {
    state.app = null;
    state.media = null;
  } else if (cmd.cmd === 'stopEndsMedia') {
    stopEndsMedia.enabled = !!cmd.enabled;
  } else if (cmd.cmd === 'finish') {
    if (state.media) {
      Object.assign(state.media, {playerState: 'IDLE', idleReason: 'FINISHED', currentTime: state.duration});
      sendAll(transportId, '*', NS.media, JSON.stringify(mediaStatus()));
    }
  } else if (cmd.cmd === 'silent') {
    silence.enabled = !!cmd.enabled;
  } else if (cmd.cmd === 'state') {
    emit({event: 'state', app: state.app, media: state.media});
  } else if (cmd.cmd === 'app') {
    state.app = cmd.app;
  } else if (cmd.cmd === 'fetch') {
    Object.assign(mediaFetch, {armed: true, file: cmd.file, bytes: Number(cmd.bytes), timeoutMs: cmd.timeoutMs || 10000,
                               hosts: Array.isArray(cmd.hosts) ? cmd.hosts.map(String) : []});
  } else if (cmd.cmd === 'endFetch') {
    for (const finish of [...runningFetches]) finish();
  } else if (cmd.cmd === 'media') {
    state.duration = Number(cmd.duration) || 0;
  } else if (cmd.cmd === 'description') {
    if ('enabled' in cmd) description.enabled = !!cmd.enabled;
    if ('uuid' in cmd) args.uuid = String(cmd.uuid);
    if ('name' in cmd) args.name = String(cmd.name);
    description.status = Number(cmd.status) || 200;
    if (cmd.listening === true) {
      // Done once the port takes connections again.
      httpServer.listen(args.descPort, args.listen || args.host, () => emit({event: 'done', cmd: cmd.cmd}));
      return;
    }
    // The port refuses new connections at once; those open are served on.
    if (cmd.listening === false) httpServer.close();
  }
  emit({event: 'done', cmd: cmd.cmd});
}

// The media fetch after a LOAD: one GET, the body cut at the asked length,
// the request abandoned after the time-out or at "endFetch"; reported as one
// "fetched" event, whose status is the response's (0 when none came).
const mediaFetch = {armed: false};
const runningFetches = new Set();
function fetchLoaded(url) {
  mediaFetch.armed = false;
  // This fetch's own settings: a later "fetch" command arms the next LOAD only.
  const settings = Object.assign({}, mediaFetch);
  let target = null;
  try { target = new URL(url); } catch (e) { return emit({event: 'fetched', error: 'bad URL'}); }
  const allowed = /^(127\.\d+\.\d+\.\d+|localhost)$/.test(target.hostname) ||
                  settings.hosts.includes(target.hostname);
  if (target.protocol !== 'http:' || !allowed) return emit({event: 'fetched', error: 'not an allowed http URL'});
  const chunks = [];
  let length = 0;
  let finished = false;
  let responseStatus = 0;
  fs.writeFileSync(settings.file, Buffer.alloc(0));
  const finish = (status = responseStatus, error) => {
    if (finished) return;
    finished = true;
    runningFetches.delete(finish);
    clearTimeout(timer);
    request.destroy();
    const body = Buffer.concat(chunks).subarray(0, settings.bytes);
    fs.writeFileSync(settings.file, body);
    emit({event: 'fetched', status, bytes: body.length,
          sha256: crypto.createHash('sha256').update(body).digest('hex'), error});
  };
  runningFetches.add(finish);
  // From the receiver's own address, as a television fetches, and without
  // the keep-alive probes of Node's default agent (a probe a second, given up
  // after ten unanswered: a silence of 11 s would end the fetch, as a TV's
  // player does not).
  const request = http.get(target, {localAddress: args.host, agent: false}, (response) => {
    responseStatus = response.statusCode;
    response.on('data', (chunk) => {
      if (finished) return;
      const kept = chunk.subarray(0, Math.max(0, settings.bytes - length));
      if (kept.length) fs.appendFileSync(settings.file, kept);
      chunks.push(chunk);
      length += chunk.length;
      if (length >= settings.bytes) finish(response.statusCode);
    });
    response.on('end', () => finish(response.statusCode));
    response.on('error', (e) => finish(response.statusCode, String(e)));
  });
  request.on('error', (e) => finish(0, String(e)));
  const timer = setTimeout(() => finish(0, 'time-out'), settings.timeoutMs);
}

const description = {enabled: true, status: 200};
const httpServer = http.createServer((request, response) => {
  // The stand-in's own check that its description answers is not reported.
  if (request.headers['x-stand-in-check'] !== '1')
    emit({event: 'http', path: request.url, local: request.socket.localAddress});
  if (description.enabled && request.url === '/ssdp/dial.xml') {
    response.writeHead(200, {'Content-Type': 'application/xml'});
    response.end('<?xml version="1.0"?>\n<scpd xmlns="urn:schemas-upnp-org:service-1-0">\n' +
                 '<specVersion><major>1</major><minor>0</minor></specVersion>\n</scpd>\n');
    return;
  }
  if (!description.enabled || request.url !== '/ssdp/device-desc.xml') {
    request.socket.destroy();
    return;
  }
  if (description.status !== 200) {
    response.writeHead(description.status, {'Content-Type': 'text/plain'});
    response.end('not now\n');
    return;
  }
  response.writeHead(200, {'Content-Type': 'application/xml',
                           'Application-URL': 'http://' + args.host + ':' + args.descPort + '/apps/'});
  response.end('<?xml version="1.0"?>\n<root xmlns="urn:schemas-upnp-org:device-1-0">\n' +
               '<specVersion><major>1</major><minor>0</minor></specVersion>\n<device>\n' +
               '<deviceType>urn:dial-multiscreen-org:device:dial:1</deviceType>\n' +
               '<friendlyName>\n  ' + args.name + '\n</friendlyName>\n' +
               '<manufacturer>' + args.manufacturer + '</manufacturer>\n<modelName>Chromecast</modelName>\n' +
               '<UDN>\nuuid:' + args.uuid + '\n</UDN>\n<serviceList><service>\n' +
               '<serviceType>urn:dial-multiscreen-org:service:dial:1</serviceType>\n' +
               '<serviceId>urn:dial-multiscreen-org:serviceId:dial</serviceId>\n' +
               '<controlURL>/ssdp/notfound</controlURL><eventSubURL>/ssdp/notfound</eventSubURL>\n' +
               '<SCPDURL>/ssdp/dial.xml</SCPDURL>\n</service></serviceList>\n</device>\n</root>\n');
});

server.server.on('secureConnection', (socket) => {
  const client = [socket.remoteAddress, socket.remotePort].join(':');
  if (!accepting.enabled) {
    emit({event: 'refusedConnection', client});
    socket.destroy();
    return;
  }
  emit({event: 'connect', client, protocol: socket.getProtocol()});
  socket.on('close', () => emit({event: 'disconnect', client}));
  // A sender that resets the connection while an answer is written to it
  // ends that connection, not the stand-in.
  socket.on('error', (error) => emit({event: 'socketError', client, error: String(error)}));
});

// Ready once its description has answered, as it will answer a sender's
// first read, however slowly this machine runs.
function readyOnceDescribed() {
  const check = http.get({host: args.host, port: args.descPort, path: '/ssdp/device-desc.xml', agent: false,
                          headers: {'X-Stand-In-Check': '1'}}, (response) => {
    response.resume();
    response.on('end', () => emit({event: 'ready'}));
  });
  check.on('error', () => setTimeout(readyOnceDescribed, 100));
}

// castv2 loads its message definitions asynchronously: wait before serving.
setTimeout(() => {
  const listen = args.listen || args.host;
  server.listen(args.port, listen, () => {
    httpServer.listen(args.descPort, listen, readyOnceDescribed);
  });
}, 500);

readline.createInterface({input: process.stdin}).on('line', command).on('close', () => process.exit(0));
