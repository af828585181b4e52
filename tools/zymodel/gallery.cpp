// zymodel gallery: a static web site of a whole game - an index of every
// player and model with its thumbnail, counts and the checker's verdict, and
// a page each that plays its .glb in the browser (three.js, copied in) - and
// a small server for it on 127.0.0.1.
//
//   zymodel gallery --game DIR... -o SITE [--jobs N]
//   zymodel gallery --serve SITE [--port N]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

#include "common.h"
#include "export_all.h"
#include "zygltf/batch.h"
#include "zymd3/check.h"
#include "zymd3/content.h"
#include "zymd3/content_check.h"
#include "zymd3/md3.h"
#include "zymd3/players.h"
#include "zymd3/save.h"
#include "zyview/picture.h"
#include "zyview/thumbnail.h"

namespace zymodel {
namespace {

namespace fs = std::filesystem;

constexpr int kThumbSize = zyview::kDefaultThumbnailSize;
// A page lists this many findings of a file; the counts are all of them.
constexpr std::size_t kListedFindings = 200;

// Three ways to run, told apart in RunGallery: `worker` answers requests, `serve` names a site to
// serve, and otherwise `output` is the site to write. A worker uses `output` too, taken from its
// copy of the command line.
struct GalleryCommand {
    std::string output;
    std::string serve;
    int jobs = 0;
    int port = 8000;
    bool worker = false;
};

int Fail(const std::string& message) {
    PrintError(message);
    return kExitFailure;
}

// The site's own files and three.js, as the build copies them beside the
// tool (BIN/../share/zymodel/gallery, in the build tree and installed alike).
fs::path AssetsFolder() {
    std::error_code error;
    // The link gives the real path of the binary: /opt/tool/bin/zymodel leads to
    // /opt/tool/share/zymodel/gallery, whatever the current folder is.
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    return (exe.parent_path().parent_path() / "share" / "zymodel" / "gallery").lexically_normal();
}

// Drops the last four characters without looking at them, the length of ".glb": "models/a.glb"
// gives "models/a". Names of four characters or fewer are kept whole.
std::string Stem(const std::string& output) {
    return output.size() > 4 ? output.substr(0, output.size() - 4) : output;
}

// A path of the site as a URL path: every byte but the unreserved ones and
// '/' percent-encoded.
std::string UrlPath(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned on purpose: a negative char would index outside `hex` and is not a valid argument
    // for isalnum. A space becomes "%20", and a two-byte UTF-8 letter becomes two escapes, such as
    // "%C3%A9".
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

std::string Replace(std::string text, const std::string& what, const std::string& with) {
    // The search goes on behind the inserted text, so a replacement that contains `what` is not
    // replaced again. `what` must not be empty, as it would match at every step and the loop would
    // not end.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// JSON that may stand inside a <script> element.
std::string ScriptJson(const Json& j) {
    // A "</script>" inside a string would end the element early. Written as "<\/script>" it does
    // not, and JSON reads the escaped slash as a plain one.
    return Replace(Replace(j.dump(-1, ' ', false, Json::error_handler_t::replace), "</", "<\\/"), "<!--", "<\\!--");
}

// Works in one pass over the input, so the "&" of an entity it has just written is not escaped
// again. The result suits element text and attributes in double quotes.
std::string HtmlText(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

// ---- The worker: one model or player exported, counted, checked, drawn ---------------

struct Counts {
    long triangles = 0;
    int frames = 0;
};

// Adds to the triangles already counted, so that the parts of a player can be summed, but sets the
// frames only when asked. A file that cannot be read or parsed leaves the counts alone, and its
// findings are dropped because those shown on the page come from Check.
void CountModel(const zymd3::ContentSource& source, const std::string& name, Counts& counts, bool frames) {
    zymd3::Findings ignored;
    const auto bytes = source.Read(name, zymd3::kMaxContentFile, ignored);
    if (!bytes) return;
    const auto model = zymd3::Read(*bytes, ignored);
    if (!model) return;
    for (const zymd3::Surface& s : model->surfaces) counts.triangles += static_cast<long>(s.triangles.size());
    if (frames) counts.frames = static_cast<int>(model->frames.size());
}

class GalleryWorker {
public:
    // The path is made absolute before anything is drawn, since drawing a thumbnail may move the
    // current folder.
    explicit GalleryWorker(std::string site)
        : site_(fs::absolute(site).string()),
          source_(zymd3::SearchPathSource()),
          checker_(*source_, "the search path") {}

    // A failed export does not stop the rest: the item is still counted, checked and drawn, so its
    // page can show what is wrong with it. `ok` speaks of the export alone.
    Json Run(const Json& r) {
        const zygltf::BatchItem item{r.value("name", ""), r.value("player", false), r.value("output", "")};
        Json answer = {{"ok", true}};
        zymd3::Findings exported;
        zygltf::BatchEntry entry;
        if (!zygltf::ExportItem(*source_, item, (fs::path(site_) / "glb").string(), {}, entry, exported)) {
            const zymd3::Finding* error = zymd3::FirstError(exported);
            answer["ok"] = false;
            answer["error"] = error ? error->message : "export failed";
        }
        Counts counts;
        // A player's name is a folder with one model per body part. Triangles are summed over the
        // parts and the frames are taken from part 0; a part that is missing adds nothing.
        if (item.player) {
            for (int part = 0; part < zymd3::kPlayerPartCount; ++part)
                CountModel(*source_, item.name + "/" + zymd3::PlayerPartFile(part, 0), counts, part == 0);
        } else {
            CountModel(*source_, item.name, counts, true);
        }
        answer["triangles"] = counts.triangles;
        answer["frames"] = counts.frames;
        Check(item, answer);
        answer["thumb"] = Thumbnail(item);
        return answer;
    }

private:
    // A player yields a list of reports and a model just one, which is wrapped in a list so that
    // one loop serves both.
    void Check(const zygltf::BatchItem& item, Json& answer) {
        std::vector<zymd3::FileReport> reports;
        if (item.player)
            reports = checker_.CheckPlayer(item.name);
        else
            reports.push_back({item.name, checker_.CheckModel(item.name)});
        int errors = 0, warnings = 0;
        Json listed = Json::array();
        for (const zymd3::FileReport& report : reports) {
            // Taken from the whole report before any finding is listed, so the limit does not
            // touch it: one file with 250 warnings gives a count of 250 and a list of 200.
            errors += report.report.Count(zymd3::Severity::Error);
            warnings += report.report.Count(zymd3::Severity::Warning);
            for (const zymd3::Finding& f : report.report.findings) {
                // The limit is shared by all reports of the item. The break leaves only the inner
                // loop, so the counts of later reports are still added.
                if (listed.size() >= kListedFindings) break;
                // Other severities are passed over before the push and so take up none of the
                // places in the list.
                if (f.severity != zymd3::Severity::Error && f.severity != zymd3::Severity::Warning) continue;
                listed.push_back({{"file", report.name},
                                  {"severity", f.severity == zymd3::Severity::Error ? "error" : "warning"},
                                  {"code", f.code},
                                  {"message", f.message}});
            }
        }
        answer["errors"] = errors;
        answer["warnings"] = warnings;
        answer["findings"] = listed;
    }

    // The thumbnail's file, relative to the site; empty when none was drawn
    // (a hand model, a tag alone).
    std::string Thumbnail(const zygltf::BatchItem& item) {
        zymd3::Findings findings;
        zyview::Thumbnail picture;
        // Each step that fails returns an empty name and leaves `ok` as it is: an item without a
        // picture is not a failed item.
        if (!zyview::ThumbnailOfGameName(item.name, kThumbSize, &picture, findings)) return {};
        std::vector<uint8_t> png;
        if (!zyview::EncodePicture(picture.rgba, picture.width, picture.height, zyview::PictureFormat::Png, &png,
                                   findings))
            return {};
        // With forward slashes and relative to the site, as it becomes both a file path here and a
        // URL in WriteSite: "models/a.glb" gives "thumbs/models/a.png".
        const std::string name = "thumbs/" + Stem(item.output) + ".png";
        const fs::path path = fs::path(site_) / name;
        std::error_code error;
        fs::create_directories(path.parent_path(), error);
        if (!zymd3::SaveFile(path.string(), png, findings)) return {};
        return name;
    }

    // Members are built in this order and destroyed in reverse. `source_` must stand above
    // `checker_`, which is constructed from *source_.
    std::string site_;
    Library library_;
    std::unique_ptr<zymd3::ContentSource> source_;
    zymd3::ContentChecker checker_;
};

WorkerFactory GalleryFactory(const std::string& site) {
    return [site]() -> WorkerTask {
        // Built when the factory is called, so a parent that only hands out work never makes one.
        // The task holds it for as long as it exists, so the library and checker are set up once
        // for all requests.
        auto worker = std::make_shared<GalleryWorker>(site);
        return [worker](const Json& r) { return worker->Run(r); };
    };
}

// ---- The site ---------------------------------------------------------------------

bool CopyAssets(const fs::path& from, const fs::path& to, std::string& why) {
    std::error_code error;
    fs::create_directories(to, error);
    // Overwrites what an earlier run copied. Files in the target that the source no longer has are
    // left in place. `error` is set anew by this call, so it alone decides the result.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
    if (error) why = "cannot copy " + from.string() + " to " + to.string() + ": " + error.message();
    return !error;
}

// Reads a file as raw bytes, whatever its type: the server sends .png and .glb files through it as
// well. Returns nothing when the file cannot be read.
std::optional<std::string> ReadText(const fs::path& path) {
    zymd3::Findings ignored;
    const auto bytes = zymd3::FolderSource(path.parent_path().string())
                           ->Read(path.filename().string(), zymd3::kMaxContentFile, ignored);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// A player is a folder, so its lower.md3 stands in for it when asking for the pack. Only the
// pack's file name is kept, and an item without one gives an empty string.
std::string PackName(const zygltf::BatchItem& item) {
    const std::string pack = PackOf(item.player ? item.name + "/lower.md3" : item.name);
    return pack.empty() ? std::string() : fs::path(pack).filename().string();
}

int WriteSite(const GalleryCommand& c) {
    if (!GameSet()) return Fail("gallery shows the search path: give --game DIR (or set ZYMODEL_GAME)");
    if (c.jobs < 0) return Fail("--jobs is 1 or more (0: every core): " + std::to_string(c.jobs));
    const fs::path assets = AssetsFolder();
    // Pages and three.js are looked for before the site's folder is made, so an incomplete
    // installation leaves nothing half written.
    std::optional<std::string> indexPage = ReadText(assets / "index.html");
    std::optional<std::string> viewPage = ReadText(assets / "view.html");
    std::error_code error;
    if (!indexPage || !viewPage || !fs::is_regular_file(assets / "three" / "build" / "three.module.js", error))
        return Fail("the gallery's pages or three.js are not installed beside the tool (" + assets.string() +
                    "; scripts/install-deps.sh installs three.js for the build)");
    // Absolute: drawing a thumbnail may move the current folder.
    const fs::path site = fs::absolute(c.output);
    fs::create_directories(site, error);
    if (!fs::is_directory(site, error)) return Fail("cannot make the folder " + c.output);
    std::string why;
    if (!CopyAssets(assets, site / "assets", why)) return Fail(why);
    // These two are templates with unfilled placeholders. They came along with the copy of the
    // whole folder, and the filled pages are written elsewhere.
    fs::remove(site / "assets" / "index.html", error);
    fs::remove(site / "assets" / "view.html", error);

    const auto source = GameContent();
    std::vector<zygltf::BatchItem> items = zygltf::ListBatch(*source, false);
    // Players first, as the index shows them.
    std::stable_partition(items.begin(), items.end(), [](const zygltf::BatchItem& i) { return i.player; });
    // Requests follow the order of `items`, so answers[i] belongs to items[i]; any sorting has to
    // come before this. Unlike export --all, each item is asked for on every run.
    std::vector<Json> requests;
    std::vector<std::string> labels;
    for (const zygltf::BatchItem& item : items) {
        requests.push_back({{"name", item.name}, {"player", item.player}, {"output", item.output}});
        labels.push_back(item.name);
    }
    // The absolute path given here serves only a run without worker processes. A worker builds its
    // own factory from the -o of its command line, which is why GalleryWorker makes the path
    // absolute itself.
    const std::vector<Json> answers =
        RunPool(requests, labels, c.jobs ? c.jobs : DefaultJobs(), GalleryFactory(site.string()));

    Json index = Json::array();
    std::vector<std::pair<std::string, std::string>> failed;
    zymd3::Findings findings;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const zygltf::BatchItem& item = items[i];
        const Json& a = answers[i];
        const std::string stem = Stem(item.output);
        const bool ok = a.value("ok", false);
        if (!ok) failed.push_back({item.name, a.value("error", "failed")});
        // Each value has a default, because the answer for a worker that stopped holds only `ok`
        // and `error`. Such an item still gets a row, with zero counts and no picture.
        Json row = {{"name", item.name},
                    {"player", item.player},
                    {"pack", PackName(item)},
                    {"triangles", a.value("triangles", 0L)},
                    {"frames", a.value("frames", 0)},
                    {"errors", a.value("errors", 0)},
                    {"warnings", a.value("warnings", 0)},
                    {"page", UrlPath("view/" + stem + ".html")},
                    {"thumb", UrlPath(a.value("thumb", ""))}};
        index.push_back(row);
        // The page's own data: its paths relative to the page.
        const int depth = static_cast<int>(std::count(stem.begin(), stem.end(), '/')) + 1;
        std::string root;
        // One step up for each folder in the stem and one for "view": the stem "models/players/x"
        // has two slashes, so view/models/players/x.html needs "../../../" to reach the site's
        // folder.
        for (int d = 0; d < depth; ++d) root += "../";
        Json page = row;
        // After a failure the path is empty and `error` holds the reason instead, so the page has
        // no link to a file that was not written.
        page["glb"] = ok ? root + UrlPath("glb/" + item.output) : std::string();
        page["error"] = ok ? std::string() : a.value("error", "failed");
        page["findings"] = a.contains("findings") ? a["findings"] : Json::array();
        page["index"] = root + "index.html";
        std::string html = Replace(*viewPage, "{{ROOT}}", root);
        html = Replace(html, "{{TITLE}}", HtmlText(item.name));
        // Filled in last, so that text in the JSON that looks like one of the other placeholders
        // stays as it is.
        html = Replace(html, "{{DATA}}", ScriptJson(page));
        const fs::path path = site / ("view/" + stem + ".html");
        fs::create_directories(path.parent_path(), error);
        // A page that cannot be written ends the whole command, while an item whose export failed
        // is only noted.
        if (!zymd3::SaveFile(path.string(), Bytes(html), findings)) return Fail(findings.back().message);
    }
    // The index lies in the site's own folder, so its paths need no prefix.
    std::string html = Replace(*indexPage, "{{ROOT}}", "");
    html = Replace(html, "{{TITLE}}", "zymodel gallery");
    html = Replace(html, "{{DATA}}", ScriptJson(index));
    // Saved after all pages, so a new index does not link to pages still to be written.
    if (!zymd3::SaveFile((site / "index.html").string(), Bytes(html), findings)) return Fail(findings.back().message);
    std::cout << items.size() << " shown in " << (site / "index.html").string() << ", " << failed.size()
              << " without a .glb\n";
    // Failed items are warnings here and the exit status stays OK, since each of them has a page
    // that shows its error.
    for (const auto& [name, reason] : failed)
        std::cerr << "zymodel: warning: " << TextSafe(name + ": " + reason) << '\n';
    return kExitOk;
}

// ---- The server ---------------------------------------------------------------------

std::string ContentType(const fs::path& path) {
    // Extensions are compared as they are spelled, in lower case. The type of .js matters most:
    // browsers refuse to run a module script that is sent with a type other than JavaScript.
    const std::string ext = path.extension().string();
    if (ext == ".html") return "text/html; charset=utf-8";
    if (ext == ".js") return "text/javascript; charset=utf-8";
    if (ext == ".css") return "text/css; charset=utf-8";
    if (ext == ".json") return "application/json";
    if (ext == ".png") return "image/png";
    if (ext == ".glb") return "model/gltf-binary";
    return "application/octet-stream";
}

// The value of a hexadecimal digit in either case, or -1 for any other character, which Resolve
// uses to detect a malformed escape.
int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The file a request's path names inside the site, or nothing for a path
// that is malformed or leads out of it (a ".." segment, a link outward).
std::optional<fs::path> Resolve(const fs::path& site, const std::string& target) {
    // The query and fragment are cut off before decoding, so an encoded "%3F" stays part of the
    // file name.
    std::string path = target.substr(0, target.find_first_of("?#"));
    std::string decoded;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            decoded += path[i];
            continue;
        }
        // Both digits must be present: "/a%20" decodes to "/a " (2 * 16 + 0 = 32), while "/a%2" is
        // turned down. Decoding happens once, so "%252e" becomes the literal text "%2e".
        if (i + 2 >= path.size() || Hex(path[i + 1]) < 0 || Hex(path[i + 2]) < 0) return std::nullopt;
        decoded += static_cast<char>(Hex(path[i + 1]) * 16 + Hex(path[i + 2]));
        i += 2;
    }
    // The leading slash is required because the code below strips one character. A NUL would cut
    // the name short in the system calls that take it.
    if (decoded.empty() || decoded[0] != '/' || decoded.find('\0') != std::string::npos ||
        decoded.find('\\') != std::string::npos)
        return std::nullopt;
    // Checked on the decoded text, so "%2e%2e" is caught like "..".
    for (const fs::path& part : fs::path(decoded))
        if (part == "..") return std::nullopt;
    // Without its first slash the path is relative to the site; joining "/x" as it stands would
    // replace the site's folder altogether. "//x" is still absolute after this step, and the
    // comparison below turns it away.
    fs::path file = site / decoded.substr(1);
    std::error_code error;
    if (fs::is_directory(file, error)) file /= "index.html";
    // Follows links but accepts a name that does not exist, so a missing file inside the site is
    // returned here and becomes a 404 in Handle, not a 403.
    const fs::path real = fs::weakly_canonical(file, error);
    if (error) return std::nullopt;
    // Compared folder by folder rather than as text, so "/srv/site2" does not pass as part of
    // "/srv/site". This needs `site` itself to be canonical, which Serve sees to.
    const auto mismatch = std::mismatch(site.begin(), site.end(), real.begin(), real.end());
    if (mismatch.first != site.end()) return std::nullopt;
    return real;
}

// Sends one complete response. The connection is announced as closing because Handle reads a
// single request and Serve then closes the socket. "no-cache" makes the browser ask again, so a
// site written anew is shown at once.
void Answer(int client, int status, const std::string& reason, const std::string& type, const std::string& body) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type +
                       "\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
    const std::string all = head + body;
    std::size_t sent = 0;
    while (sent < all.size()) {
        // MSG_NOSIGNAL turns a client that has gone away into an error return; SIGPIPE would end
        // the server. A call may take only part of the data, hence the loop.
        const ssize_t n = send(client, all.data() + sent, all.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

void Handle(int client, const fs::path& site) {
    // Clients are served one after another, so one that connects and sends nothing would hold up
    // all others. The five seconds apply to each recv, not to the request as a whole.
    timeval timeout{5, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string request;
    char chunk[4096];
    // Reads up to the blank line that ends the headers, or until at least 16384 bytes have come
    // in. A request body is not waited for.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
        const ssize_t n = recv(client, chunk, sizeof chunk, 0);
        if (n <= 0) return;
        request.append(chunk, static_cast<std::size_t>(n));
    }
    // In "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the two characters from 4.
    // With no space at all sp1 + 1 wraps to 0, the second search fails too, and the answer is 400.
    const std::size_t sp1 = request.find(' '), sp2 = request.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) {
        Answer(client, 400, "Bad Request", "text/plain", "bad request\n");
        return;
    }
    const std::string method = request.substr(0, sp1);
    if (method != "GET" && method != "HEAD") {
        Answer(client, 405, "Method Not Allowed", "text/plain", "GET only\n");
        return;
    }
    const auto file = Resolve(site, request.substr(sp1 + 1, sp2 - sp1 - 1));
    if (!file) {
        Answer(client, 403, "Forbidden", "text/plain", "not in the site\n");
        return;
    }
    const auto text = ReadText(*file);
    if (!text) {
        Answer(client, 404, "Not Found", "text/plain", "not found\n");
        return;
    }
    Answer(client, 200, "OK", ContentType(*file), method == "HEAD" ? std::string() : *text);
}

int Serve(const GalleryCommand& c) {
    std::error_code error;
    // Canonical, because Resolve compares it piece by piece with paths whose links have been
    // followed.
    const fs::path site = fs::canonical(c.serve, error);
    if (error || !fs::is_regular_file(site / "index.html", error))
        return Fail("not a written site (no index.html): " + c.serve);
    // Checked before the cast to 16 bits, where 70000 would silently become 4464.
    if (c.port < 0 || c.port > 65535) return Fail("--port is 0 to 65535: " + std::to_string(c.port));
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (server < 0) return Fail("cannot open a socket");
    const int on = 1;
    // Lets the server start again on the same port while connections of the previous run are still
    // in TIME_WAIT.
    setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(c.port));
    // Bound to the loopback address only, so other machines cannot connect.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(server, 64) != 0) {
        close(server);
        return Fail("cannot listen on 127.0.0.1:" + std::to_string(c.port));
    }
    socklen_t length = sizeof address;
    // With port 0 the kernel picks a free one; reading the address back gives the real number for
    // the message.
    getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
    std::cout << "serving " << site.string() << " at http://127.0.0.1:" << ntohs(address.sin_port) << "/" << std::endl;
    for (;;) {
        const int client = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            // These two concern a single call or connection, so the server carries on. Any other
            // error ends the loop, which has no other way out, hence the failure status at the
            // end.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            break;
        }
        Handle(client, site);
        close(client);
    }
    close(server);
    return kExitFailure;
}

int RunGallery(const GalleryCommand& c) {
    // Tested first, since a worker's command line also carries the options of the parent and would
    // otherwise start writing the site itself.
    if (c.worker) return ServeWorker(GalleryFactory(c.output));
    if (!c.serve.empty()) {
        if (!c.output.empty()) return Fail("--serve takes the site's folder, not -o");
        return Serve(c);
    }
    if (c.output.empty()) return Fail("gallery takes -o SITE (or --serve SITE)");
    return WriteSite(c);
}

}  // namespace

void RegisterGallery(CLI::App& app, Action& run) {
    // The options write into this object when the command line is parsed, after this function has
    // returned. The callback holds a share of it, which keeps it alive until then.
    auto o = std::make_shared<GalleryCommand>();
    CLI::App* cmd = app.add_subcommand("gallery", "Write a web site of every model and player, or serve one");
    cmd->add_option("-o,--output", o->output, "The site's folder");
    cmd->add_option("--jobs", o->jobs, "Processes at once (default: every core)");
    cmd->add_option("--serve", o->serve, "Serve the site in this folder on 127.0.0.1");
    cmd->add_option("--port", o->port, "The port --serve listens on (8000; 0: any free one)");
    // The empty group hides the flag from the help text: RunPool adds it for its workers.
    cmd->add_flag("--worker", o->worker, "")->group("");
    // Parsing only stores the action in `run`, which the caller carries out later. `run` is held
    // by reference and must outlive the parsing.
    cmd->callback([&run, o] { run = [o] { return RunGallery(*o); }; });
}

}  // namespace zymodel
