#pragma once

#include <QString>

// The windows' longer texts, shown as they stand.
namespace crvn::texts {

inline constexpr char kProductWebsite[] = "https://www.corvanetv.com";
inline constexpr char kProductWebsiteHost[] = "www.corvanetv.com";
inline constexpr char kFaqPage[] = "https://www.corvanetv.com/faq";
// The pages the companion-app panels' QR codes lead to.
inline constexpr char kCrossSellIOSPage[] = "https://www.corvanetv.com/screenlark-chromecast-iphone-ipad/";
inline constexpr char kCrossSellAndroidPage[] = "https://www.corvanetv.com/corvanetv-android/";
inline constexpr char kRendererUnauthorizedDeviceNotification[] = "RendererUnauthorizedDeviceNotification";
inline constexpr char kOtherTVsWeFound[] = "Other TVs we found";
// The device menu while no TV is chosen (several are listed, or the chosen one is away).
inline constexpr char kChooseTheTVPlaceholder[] = "Choose your TV";
inline constexpr char kDeviceDetectionHelp[] =
    "Looking for TVs and streaming devices on your network…\n\nMake sure that your TV or streaming device is "
    "switched on and connected to the same local network as this computer.";

// What keeps the search for TVs from finding any.
inline constexpr char kNoLocalNetworkHelp[] =
    "This computer is not connected to a local network, so no TV can be found. Please connect it to the same "
    "local network as your TV or streaming device (Wi-Fi or a LAN cable).";
inline constexpr char kCastSearchOffHelp[] =
    "The search for TVs cannot run: %1.\n\nPlease make sure that the packages \"dbus\" and \"avahi-daemon\" are "
    "installed and that both services run (for example \"sudo systemctl start avahi-daemon\"), then open this "
    "window again.";

// This computer lost its network during a play, which then stopped.
inline constexpr char kMirroringStoppedNetworkLostTitle[] =
    "The mirroring stopped: this computer lost its network";
inline constexpr char kMirroringStoppedNetworkLostText[] =
    "This computer is no longer connected to a local network, so the mirroring to %1 stopped. Please check "
    "its "
    "Wi-Fi or network cable; once it is connected to the same local network as your TV again, start the "
    "mirroring again.";
inline constexpr char kFileStoppedNetworkLostTitle[] = "The file stopped: this computer lost its network";
inline constexpr char kFileStoppedNetworkLostText[] =
    "This computer is no longer connected to a local network, so the file stopped playing on %1. Please "
    "check "
    "its Wi-Fi or network cable; once it is connected to the same local network as your TV again, play the "
    "file again.";

// The sound option without a sound server to add the audio driver to.
inline constexpr char kNoSoundServerText[] =
    "The CorvaneTV audio driver is required to capture audio from this computer and send it to TV. It is a "
    "virtual sound output of PulseAudio or PipeWire, and no such sound server was found. Please install one "
    "(the "
    "Debian package \"pipewire-pulse\", or \"pulseaudio\"), then log out and log in again. After that, you "
    "can "
    "play the computer's audio on TV.";
inline constexpr char kSoundServerInstallCommand[] = "sudo apt install pipewire-pulse";
// The sound server is installed but does not run; %1 names it, %2 is the command that starts it.
inline constexpr char kSoundServerNotRunningText[] =
    "The CorvaneTV audio driver is required to capture audio from this computer and send it to TV. It is "
    "a virtual sound output of the sound server %1, which is installed on this computer but not running. "
    "Please start it with the command \"%2\" in a terminal (or log out and log in again), then switch the "
    "sound on again. After that, you can play the computer's audio on TV.";
inline constexpr char kStartPipeWirePulseCommand[] = "systemctl --user start pipewire-pulse";
inline constexpr char kStartPulseAudioCommand[] = "systemctl --user start pulseaudio";
// The sound server runs and does not answer; %1 names it, %2 is the command that restarts it.
inline constexpr char kSoundServerNotAnsweringText[] =
    "The CorvaneTV audio driver is required to capture audio from this computer and send it to TV. It is "
    "a virtual sound output of the sound server %1, which runs on this computer but does not answer. Please "
    "try again in a moment. If it still does not answer, restart it with the command \"%2\" in a terminal, "
    "then try again. Your sound settings are left as they are.";
inline constexpr char kRestartPipeWirePulseCommand[] = "systemctl --user restart pipewire-pulse";
inline constexpr char kRestartPulseAudioCommand[] = "systemctl --user restart pulseaudio";

inline constexpr char kAllowConnectionText[] =
    "Please use the Samsung TV Remote Control to allow the connection from this app.";
inline constexpr char kAllowConnectionStillNotAllowed[] =
    "Please use the Samsung TV Remote Control to allow the connection from this app.\n\nConnection to your TV is "
    "still not allowed. Please allow to continue.";

inline constexpr char kFailedPlaybackT1[] =
    "Please try again. If mirroring still does not work, please restart your computer, TV, and the network "
    "router.\n\nIf you need additional assistance, please check the FAQ on our website:\n";
inline constexpr char kFailedPlaybackT3[] =
    "It looks like the TV cannot reach the application. Please make sure the TV is connected to the same local IP "
    "network as the computer, connect both to the same router.\n\nPlease close any open dialogues or menus on the "
    "TV.\n\nDo NOT start the Screen Mirroring app on your TV and do NOT change the source to Screen Mirroring.\n\n"
    "Please also check your firewall settings. Open the settings of the firewall in use on this computer (for "
    "example ufw, firewalld or nftables); changing them needs administrator rights. Make sure %1 is allowed to "
    "receive incoming network connections: the TV must reach the TCP ports 8080 to 8090 (streaming server and "
    "proxy) and 9001 to 9010 (websocket server) of this computer; if your firewall lists applications, allow %1, "
    "otherwise open these ports, for example with \"sudo ufw allow 8080:8090/tcp\" and \"sudo ufw allow "
    "9001:9010/tcp\". Quit the application and launch it again.\n\nSometimes it helps to restart the computer, "
    "the TV, and the network router.";
inline constexpr char kFailedPlaybackT4[] =
    "The connection between your computer and your TV failed. Please check the following:\n\n  1. Make sure "
    "there is sufficient bandwidth on your local network. Preferably connect the TV to your router with a LAN "
    "Cable. Alternatively, use an \"AC\" Wi-Fi router. With a wireless connection, make sure that your computer, "
    "TV, and router are all located in the same room.\n\n  2. Restart your computer, router and TV.\n\nIf you "
    "need additional assistance, please check the FAQ on our website:\n";

inline constexpr char kDeniedPermissionText[] =
    "* If you have denied the permission on your TV by mistake, you can easily fix it. Using your TV Remote, go to "
    "‘Settings > %1’, select the device with “Denied” and select “Allow”.\n\n*  If you do not see any devices with "
    "“Denied”, click “Continue” in the app, start mirroring again, and make sure to allow the connection on your "
    "TV.\n\nNote: If the permission is denied, screen mirroring will not work!";

// Why the screen cannot be shared (engine failure 106); %1 is the
// application's name, %2 the X11 display.
inline constexpr char kScreenSharingTutorial[] = "https://www.corvanetv.com/tutorial/screen-sharing";
inline constexpr char kShareScreenMessage[] = "Allow %1 to share your screen to TV";
inline constexpr char kShareScreenNoDisplayText[] =
    "%1 shares the screen of an X11 desktop session, and it was started without one: the DISPLAY environment "
    "variable is empty. Please quit the app, and run it again from your desktop session.";
inline constexpr char kShareScreenWaylandText[] =
    "%1 shares the screen through X11, and this desktop session runs Wayland. Please log out, choose an X11 "
    "session (\"Xorg\") on the login screen, and log in again. Then run the app again.";
inline constexpr char kShareScreenDisplayUnreachableText[] =
    "%1 cannot connect to the X11 display \"%2\". Please make sure that this desktop session is running "
    "and lets you connect to its display. Then quit the app, and run it again.";
inline constexpr char kShareScreenCaptureFailedText[] =
    "%1 could not read the screen of the X11 display \"%2\". Please make sure that the display chosen as the "
    "source is still connected. Then quit the app, and run it again.";
// A display whose colour depth the capture cannot read: %1 is the
// application's name, %2 the display's depth in bits, %3 the X11 display.
inline constexpr char kShareScreenDepthMessage[] = "%1 cannot share a screen of %2-bit colour to TV";
inline constexpr char kShareScreenDepthText[] =
    "The X11 display \"%3\" runs at %2-bit colour, and %1 can read the screen only at 24-bit colour (or "
    "32-bit). Please run your desktop session at a colour depth of 24 bits: set \"DefaultDepth 24\" in the "
    "\"Screen\" section of your X server's configuration (xorg.conf), or start Xvfb or your VNC server "
    "with a depth of 24 (for example \"-screen 0 1920x1080x24\" or \"-depth 24\"). The new depth takes "
    "effect when the X server is started again. Then start mirroring.";

// A chosen window that is closed or minimised: nothing is mirrored in its place.
inline constexpr char kMirroredWindowNotShownMessage[] = "The mirrored window is no longer shown";
inline constexpr char kMirroredWindowNotShownText[] =
    "Mirroring has stopped because the window you were mirroring is no longer shown (closed or "
    "minimised). Choose another window or a display as the source, then start mirroring again.";
// Start pressed while no TV is chosen (the chosen one went away).
inline constexpr char kNoTVChosenText[] =
    "No TV is chosen. Choose the TV to mirror to in the TV list, then start mirroring.";
inline constexpr char kNoTVChosenForFileText[] =
    "No TV is chosen. Choose the TV to play the file on in the TV list, then choose the file again.";
// The TV a file played on went away (switched off, or off the network).
inline constexpr char kFileTVGoneText[] =
    "The TV is gone: the file stopped playing. Play it again when the TV is back, or choose another TV in the "
    "TV list.";
inline constexpr char kChosenWindowNotShownText[] =
    "The window you chose is no longer shown (closed or minimised). Choose another window or a display "
    "as the source, then start mirroring.";

inline constexpr char kInstallPlayerMessage[] = "Please install our player app \"CorvaneTV\" on your TV.";
inline constexpr char kInstallPlayerText[] =
    "The installation page should be shown now on the TV.\nPlease complete the installation using your remote "
    "control, then continue.";
inline constexpr char kInstallRokuMessage[] = "Please add the channel \"Screenlark for Roku\" on your Roku device.";
inline constexpr char kInstallFireTVMessage[] = "Install the CorvaneTV Receiver App on your FireTV device";
inline constexpr char kInstallFireTVText[] =
    "1. On your Fire TV device, search for \"corvanetv\".\n\n2. Select the \"CorvaneTV Mirroring Receiver\" App and "
    "click on \"Download\".\n\n3. After installation, click on \"Open\".\n\n4. Wait for a few seconds.";
inline constexpr char kInstallSamsung2018Text[] =
    "1. On your Samsung TV's Apps Store, search for \"CorvaneTV\".\n\n2. Select the \"CorvaneTV\" App and click on "
    "\"Install\".\n\n3. After the installation is complete, run the app on your TV.\n\n4. Click \"Continue\" below.";

// The Samsung television's menu path where a refused computer is allowed again.
inline QString samsungMenuPath(const QString& productCap) {
  if (productCap.isEmpty()) return QString();
  auto has = [&](const char* year) { return productCap.contains(QLatin1String(year)); };
  if (has("Y2012") || has("Y2013")) return QStringLiteral("Network > AllShare Settings > Content Sharing");
  if (has("Y2014")) return QStringLiteral("Network > Multimedia Device Settings");
  if (has("Y2015")) return QStringLiteral("Network > Multimedia Device Manager");
  if (has("Y2016")) return QStringLiteral("Network > Expert Settings > Mobile Device Manager > Mobile Device List");
  return QStringLiteral("General > External Device Manager > Device Connection Manager > Device List");
}

}  // namespace crvn::texts
