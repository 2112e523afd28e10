/*
 * Runs a private Xvfb server and reaches it from outside, through files and command-line tools.
 * The constructor starts the server with its log and frame buffer in the object's own folder, and
 * ServerLog and Screen read those two files back. Everything else goes through RunForOutput, which
 * gives each xdotool or xwininfo run this display's name. Window ids are decimal strings
 * throughout, so an id from a search can be passed to the input methods or looked up in the
 * stacking order.
 */
#include "PrivateDisplay.h"

#include <QFile>
#include <QtEndian>
#include <sstream>

#include "hvktest/XServer.h"

namespace consoletest {

// A program that did not start and one that printed nothing both give an empty string, so callers
// see "no windows" in either case.
std::string RunForOutput(const std::vector<std::string>& argv, const std::string& display)
{
    hvktest::ChildProcess process;
    hvktest::ChildOptions options;
    options.inputPipe = false;
    if (!process.Start(argv, {{"DISPLAY", display}}, options)) {
        return std::string();
    }
    std::string output = process.ReadOutput(15000);
    process.Wait(15000);
    return output;
}

PrivateDisplay::PrivateDisplay()
{
    // The depth of 24 matters to Screen, which accepts only 32 bits per pixel, the size Xvfb
    // stores such pixels in.
    m_display = hvktest::StartXServer(
        m_server, {"-screen", "0", "1600x1200x24", "-dpi", "96", "-fbdir", m_folder.Path(), "-nolisten", "tcp"},
        m_folder.File("xvfb.log"));
    m_started = m_display >= 0;
}

PrivateDisplay::~PrivateDisplay()
{
    if (m_started) {
        m_server.Stop();
    }
}

std::string PrivateDisplay::ServerLog() const
{
    QFile file(QString::fromStdString(m_folder.File("xvfb.log")));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

QImage PrivateDisplay::Screen() const
{
    // The frame buffer as an XWD file: a big-endian header, the colour map, the pixels.
    QFile file(QString::fromStdString(m_folder.File("Xvfb_screen0")));
    if (!file.open(QIODevice::ReadOnly)) {
        return QImage();
    }
    const QByteArray data = file.readAll();
    // Header fields are 4 bytes each, so 100 bytes hold 25 of them, enough for the highest index
    // read below, 19 (bytes 76 to 79).
    if (data.size() < 100) {
        return QImage();
    }
    auto field = [&](int index) { return qFromBigEndian<quint32>(data.constData() + 4 * index); };
    const quint32 headerSize = field(0);
    const int width = int(field(4));
    const int height = int(field(5));
    const quint32 bitsPerPixel = field(11);
    const int bytesPerLine = int(field(12));
    const quint32 colours = field(19);
    // Each colour map entry takes 12 bytes: a 160-byte header and 256 colours would put the pixels
    // at 160 + 3072 = 3232.
    const qint64 offset = qint64(headerSize) + qint64(colours) * 12;
    if (bitsPerPixel != 32 || offset + qint64(bytesPerLine) * height > data.size()) {
        return QImage();
    }
    QImage image(reinterpret_cast<const uchar*>(data.constData() + offset), width, height, bytesPerLine,
                 QImage::Format_RGB32);
    // The image above only points into data, which is freed on return, so a deep copy is handed
    // out.
    return image.copy();
}

std::string PrivateDisplay::Tool(const std::vector<std::string>& arguments) const
{
    std::vector<std::string> argv{"/usr/bin/xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunForOutput(argv, Name());
}

std::vector<XWindow> PrivateDisplay::WindowsOf(int pid) const
{
    return Found({"search", "--onlyvisible", "--pid", std::to_string(pid)});
}

std::vector<XWindow> PrivateDisplay::WindowsOfClass(const std::string& windowClass) const
{
    return Found({"search", "--onlyvisible", "--class", windowClass});
}

// One search, then one geometry query per id. A window whose geometry can't be read, for example
// because it closed in between, is left out.
std::vector<XWindow> PrivateDisplay::Found(const std::vector<std::string>& search) const
{
    std::vector<XWindow> windows;
    std::istringstream ids(Tool(search));
    std::string id;
    while (ids >> id) {
        // "Window N\n  Position: X,Y (screen: 0)\n  Geometry: WxH"
        const std::string text = Tool({"getwindowgeometry", id});
        int x = 0, y = 0, w = 0, h = 0;
        const size_t position = text.find("Position: ");
        const size_t geometry = text.find("Geometry: ");
        if (position == std::string::npos || geometry == std::string::npos ||
            sscanf(text.c_str() + position, "Position: %d,%d", &x, &y) != 2 ||
            sscanf(text.c_str() + geometry, "Geometry: %dx%d", &w, &h) != 2) {
            continue;
        }
        windows.push_back({id, QRect(x, y, w, h)});
    }
    return windows;
}

std::vector<std::string> PrivateDisplay::StackingOrder() const
{
    // xwininfo lists the root's children top first, each as "     0x<hex> ...".
    std::vector<std::string> order;
    std::istringstream lines(RunForOutput({"/usr/bin/xwininfo", "-root", "-children"}, Name()));
    std::string line;
    while (std::getline(lines, line)) {
        const size_t start = line.find("0x");
        // Only lines that begin with the id after blanks are children; headings such as the root
        // window's carry their id further along.
        if (start == std::string::npos || line.find_first_not_of(' ') != start) {
            continue;
        }
        // Inserting at the front turns top first into bottom first, and the hex id becomes decimal
        // to match XWindow: 0x200003 gives "2097155".
        order.insert(order.begin(), std::to_string(std::stoul(line.substr(start), nullptr, 16)));
    }
    return order;
}

void PrivateDisplay::Type(const std::string& window, const std::string& text) const
{
    // The typing command names no window, so its keys go to whichever has the focus; it must be
    // set first.
    Tool({"windowfocus", "--sync", window});
    Tool({"type", "--delay", "20", text});
}

void PrivateDisplay::Key(const std::string& window, const std::string& keys) const
{
    Tool({"windowfocus", "--sync", window});
    std::vector<std::string> arguments{"key", "--delay", "60"};
    std::istringstream names(keys);
    std::string name;
    // Blanks separate the keys: "ctrl+a Tab" becomes two arguments, pressed in that order by one
    // xdotool run.
    while (names >> name) {
        arguments.push_back(name);
    }
    Tool(arguments);
}

void PrivateDisplay::Click(const std::string& window, int x, int y) const
{
    // The point is relative to the window's top left corner, but the click lands on whatever is
    // topmost there.
    Tool({"mousemove", "--window", window, "--sync", std::to_string(x), std::to_string(y)});
    Tool({"click", "1"});
}

}  // namespace consoletest
