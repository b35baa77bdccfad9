// A Samsung Tizen television stand-in for the tests: the application
// interface on port 8001 ("/api/v2/applications/<id>": GET installed check,
// POST launch, PUT store page, which installs the application), the
// native-connect service's "/write" and the support list on the same port,
// and the receiver application, which on launch connects back to the
// websocket server that "/write" named and follows its instructions: it
// reports "none" when it connects, fetches the stream of a LOAD, reports
// "ready", "playing" on PLAY and SEEK, "paused" on PAUSE and "stopped" on
// STOP. With "--renderer yes" it is also the television's DLNA renderer: it
// answers the UPnP search and describes itself (a Tizen product capability)
// on port 9197. Events go to standard output as JSON lines.
'use strict';
const dgram = require('dgram');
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
const renderer = args.renderer === 'yes';
const rendererUUID = '5ab0c0de-0000-4000-8000-00000000a001';
const supportList = '["Y2019","Y2020"]';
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
    if (message.instruction === 'PAUSE') status({ status: 'paused', position: 0 });
    if (message.instruction === 'SEEK') status({ status: 'playing', position: message.position });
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
  if (url.pathname === '/samsungNativeAppSupportList_MAC_v2.json') return reply(200, supportList);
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

// The DLNA renderer face: a description with the services a media renderer
// has, empty service descriptions, and answers to the UPnP search.
const description = `<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0" xmlns:sec="http://www.sec.co.kr/dlna">
<specVersion><major>1</major><minor>0</minor></specVersion>
<device>
<deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>
<friendlyName>[TV] Test Samsung</friendlyName>
<manufacturer>Samsung Electronics</manufacturer>
<modelName>UE55TU7100</modelName>
<modelNumber>AllShare1.0</modelNumber>
<UDN>uuid:${rendererUUID}</UDN>
<sec:ProductCap>Tizen,Y2020,WebURIPlayable,NavigateInPause,ScreenMirroringP2PMAC</sec:ProductCap>
<serviceList>
${['RenderingControl', 'ConnectionManager', 'AVTransport'].map((name) => `<service>
<serviceType>urn:schemas-upnp-org:service:${name}:1</serviceType>
<serviceId>urn:upnp-org:serviceId:${name}</serviceId>
<SCPDURL>/${name}.xml</SCPDURL><controlURL>/upnp/control/${name}1</controlURL><eventSubURL>/upnp/event/${name}1</eventSubURL>
</service>`).join('\n')}
</serviceList>
</device>
</root>`;
const scpd = '<?xml version="1.0"?><scpd xmlns="urn:schemas-upnp-org:service-1-0">' +
  '<specVersion><major>1</major><minor>0</minor></specVersion><actionList/><serviceStateTable/></scpd>';

function startRenderer(done) {
  const dmr = http.createServer((req, res) => {
    emit({ event: 'dmrRequest', method: req.method, path: req.url });
    const xml = (body) => { res.writeHead(200, { 'Content-Type': 'text/xml; charset="utf-8"' }); res.end(body); };
    if (req.url === '/dmr') return xml(description);
    if (/^\/(RenderingControl|ConnectionManager|AVTransport)\.xml$/.test(req.url)) return xml(scpd);
    res.writeHead(404);
    res.end();
  });
  const search = dgram.createSocket({ type: 'udp4', reuseAddr: true });
  search.on('message', (data, sender) => {
    const text = data.toString();
    if (!text.startsWith('M-SEARCH')) return;
    const line = text.split('\r\n').find((l) => l.toLowerCase().startsWith('st:'));
    const target = line ? line.slice(3).trim() : '';
    const answered = ['urn:schemas-upnp-org:device:MediaRenderer:1', 'upnp:rootdevice', 'ssdp:all'];
    if (!answered.includes(target)) return;
    emit({ event: 'search', target });
    const st = target === 'ssdp:all' ? answered[0] : target;
    const answer = `HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT: \r\n` +
      `LOCATION: http://${address}:9197/dmr\r\nSERVER: Linux/4.1 UPnP/1.0 Stand-in/1.0\r\n` +
      `ST: ${st}\r\nUSN: uuid:${rendererUUID}::${st}\r\n\r\n`;
    search.send(answer, sender.port, sender.address);
  });
  search.bind(1900, () => {
    search.addMembership('239.255.255.250', address);
    dmr.listen(9197, address, done);
  });
}

server.listen(8001, address, () => {
  if (renderer) startRenderer(() => emit({ event: 'ready' }));
  else emit({ event: 'ready' });
});
process.on('SIGTERM', () => process.exit(0));
