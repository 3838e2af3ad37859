// Address parsing, task identifiers and the progress file path.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vardane {

class DownloadTask;
struct TaskDescriptor;

// A byte below 0x20 or DEL: no address, name or login may carry one into a
// protocol line.
bool HasControlCharacter(std::string_view text);

// Port of a protocol prefix without one in the address: "ftp://" 21,
// "https://" 443, else 80.
int DefaultPort(std::string_view protocol);
// Whether address starts with "http://" or "https://" (any case).
bool IsHttpAddress(std::string_view address);
// Whether address (or a protocol prefix) starts with "https://" (any case).
bool IsHttps(std::string_view address);

// Where the authority of "scheme://authority/path" lies: from just after the
// first "://" up to the first '/', '?' or '#' after it (or the end). The
// userinfo is what precedes the last '@' inside it. Every piece of code that
// takes an address apart finds these positions here.
struct UrlAuthority {
    static constexpr size_t npos = std::string_view::npos;
    size_t Begin = npos;  // npos: no "://"
    size_t End = npos;    // one past the authority
    size_t At = npos;     // the last '@' of the authority, npos when none
};
UrlAuthority FindAuthority(std::string_view address);

// The parts of an "http://", "https://" or "ftp://" address.
struct UrlParts {
    std::string Protocol;        // "http://", "https://" or "ftp://", lower case
    bool UserInfo = false;       // the authority holds an '@'
    std::string User, Password;  // %XX decoded
    std::string Host;            // an IPv6 literal without its brackets
    int Port = 0;                // from the address, else DefaultPort(Protocol)
    std::string Tail;            // after the authority: path and query, as written
};

// Splits address by the rules above. An http(s) address loses its
// "#fragment" first. False for another scheme, a control character (also a
// decoded one in the login, and a decoded CR, LF or NUL in an FTP path, which
// would carry a command of its own), an empty host or one with a blank, a
// bad IPv6 literal ("[...]", port only after "]:") and a port above 65535.
// A ':' at the host's first position does not count as a port separator.
bool SplitUrl(std::string_view address, UrlParts& parts);

// An address as it may be shown or logged: the password of
// "scheme://user:password@host" becomes "******", whatever the scheme.
std::string MaskUrlPassword(std::string_view address);

// text with every %XX replaced by its byte; a '%' without two hex digits
// stays as it is.
std::string PercentDecode(std::string_view text);
// A server path made fit for an address: '/' stays, and so does any byte
// that means itself everywhere; blanks, '%', '?', '#', '&', ';', quotes,
// non-ASCII and control bytes become %XX. PercentDecode gives the path back.
std::string EncodeUrlPath(std::string_view path);
// "scheme://" + [user[:password]@] + host (bracketed when it holds ':') +
// [":" port when not the scheme's default] + path (already encoded). The
// login is percent-encoded, so a ':' or '@' in it reads back as itself.
std::string BuildUrl(std::string_view protocol, std::string_view user, std::string_view password,
                     std::string_view host, int port, std::string_view path);
// address with its login replaced by user:password (percent-encoded), or
// removed when user is empty; the rest stays as written.
std::string WithLogin(std::string_view address, std::string_view user, std::string_view password);

// Parses address into the task's descriptor under TaskLock: protocol, host,
// port, user, password, request path, URL, file name and Referer. Only
// "http://", "https://" and "ftp://" (any case) are accepted; control
// characters and ports above 65535 are refused. An http(s) address loses its
// "#fragment" and its blanks are sent as %20. The file name is percent-decoded
// (unless that would give no plain name). On false the fields changed before
// the failure keep their new values.
bool ParseUrl(DownloadTask& task, std::string_view address);
// The same on a descriptor the caller guards.
bool ParseUrlInto(TaskDescriptor& d, std::string_view address);

struct PathParts {
    std::string Dir;   // up to and including the last '/' or '\'
    std::string Name;  // the rest up to its first '.'
    std::string Ext;   // from that '.' on, "" without a dot
};
PathParts SplitPath(std::string_view path);

// Local time with milliseconds, the parts of a task identifier.
struct TaskIdTime {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Milli = 0;
};
TaskIdTime LocalTaskIdTime();

// Decimal year, month, day, hour, minute, second, milliseconds and random
// (0..9999), unpadded and without separators.
std::string FormatTaskId(const TaskIdTime& t, int random);

// A new identifier whose progress file under appDir does not exist yet
// (a clash is drawn again with a fresh time and random number).
std::string MakeTaskId(const std::string& appDir);
// Same with the time and random sources given (tests).
std::string MakeTaskId(const std::string& appDir, const std::function<TaskIdTime()>& now,
                       const std::function<int()>& random);

// appDir + "Tasks/" + id + ".pro~"; appDir ends with '/'.
std::string ProgressFilePath(const std::string& appDir, std::string_view id);

}  // namespace vardane
