// kdw-cloud-client: plays the Cirrova mobile app against the cloud folder, for
// the demo and the end-to-end tests. Plain text out; texts the system wrote
// (sender names, notifications) are shown as they stand.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "neighbours/cloud/crypto.h"
#include "neighbours/cloud/fsutil.h"
#include "neighbours/cloud/store.h"
#include "platform/com/creation.h"
#include "platform/com/hresult.h"
#include "platform/win/guid.h"
#include "platform/win/path.h"

namespace {

using namespace cloud;

// Printed to standard output with status 0 for --help, and to standard error with status 2 when no
// command is given.
const char kUsage[] =
    "usage: kdw-cloud-client [--root DIR] COMMAND [ARGUMENTS]\n"
    "\n"
    "  register-component [LIBRARY]       register the synchronizer component (default:\n"
    "                                     the library beside this program)\n"
    "  register-group GROUP - MAIL        register an account group; its password is the\n"
    "                                     first line of standard input\n"
    "  add-device GROUP PASSWORD NAME     register a client device of the group\n"
    "  devices GROUP PASSWORD             list the group's client devices\n"
    "  inbox GROUP PASSWORD               list the received faxes with their pages\n"
    "  send GROUP PASSWORD FAXNUMBER NAME IMAGE...\n"
    "                                     leave a send request in the Outbox\n"
    "  outbox GROUP PASSWORD              show each send request's status and result\n"
    "  notifications GROUP PASSWORD       show the push notifications\n"
    "  contacts GROUP PASSWORD            show the shared contact list\n"
    "  delete GROUP PASSWORD inbox|outbox ITEM\n"
    "                                     delete a received fax or a send request, as\n"
    "                                     the app does when the user removes it\n"
    "  mails                              show the mails the service sent\n"
    "\n"
    "GROUP and PASSWORD: 7 to 80 characters of a-z 0-9 @ _ - #. A PASSWORD of \"-\" is\n"
    "read from the first line of standard input, where other users of the computer\n"
    "do not see it; register-group takes its password only that way.\n"
    "send passes FAXNUMBER and NAME on into the request as given (only tabs, line\n"
    "breaks and control characters are refused): checking them is the manager's job.\n"
    "DIR (default: $KDW_ROOT, else the user's data folder) is the folder that plays\n"
    "the computer, as laid out by kdw-faxroot; the cloud is DIR/cloud.\n";

// A failure while carrying out a command: one prefixed line on standard error, status 1.
int Fail(const std::string& message) {
  std::cerr << "kdw-cloud-client: " << message << "\n";
  return 1;
}

// A mistake on the command line: one line that names it, status 2.
int UsageError(const std::string& message) {
  std::cerr << "kdw-cloud-client: " << message << " (see --help)\n";
  return 2;
}

// Always gives at least one column: "" gives one empty column, "a\t\tb" gives a, empty, b, and a
// trailing tab a trailing empty column.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> cols;
  size_t pos = 0;
  for (;;) {
    size_t tab = line.find('\t', pos);
    cols.push_back(line.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos));
    if (tab == std::string::npos) return cols;
    pos = tab + 1;
  }
}

// Splits at LF and drops one CR before it; a final LF adds no empty line, while a blank line
// inside the text stays as an empty string, so "a\r\n\nb" gives a, empty, b.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    pos = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// The names of a quoted, comma-separated list: "a.jpg","b.jpg".
std::vector<std::string> QuotedNames(const std::string& text) {
  std::vector<std::string> names;
  size_t pos = 0;
  // Text outside quotes, commas included, is skipped; an empty pair gives no name and an unclosed
  // quote ends the list, so "\"a\",\"\",\"b" gives only a.
  while ((pos = text.find('"', pos)) != std::string::npos) {
    size_t end = text.find('"', pos + 1);
    if (end == std::string::npos) break;
    if (end > pos + 1) names.push_back(text.substr(pos + 1, end - pos - 1));
    pos = end + 1;
  }
  return names;
}

// A column the line does not have reads as empty, so short description lines print blank fields.
std::string Col(const std::vector<std::string>& cols, size_t i) { return i < cols.size() ? cols[i] : std::string(); }

// The first line of an item's Contents.tsv, split; false when there is none.
bool ReadDescription(int folderFd, const std::string& item, std::vector<std::string>* cols) {
  Fd dir = OpenSubFolder(folderFd, item, false);
  std::string text;
  if (!dir.Valid() || !ReadFileAt(dir.Get(), "Contents.tsv", &text) || text.empty()) return false;
  *cols = SplitTabs(Lines(text)[0]);
  return true;
}

// Holds only the group ID, set by Login; folder opens the named subfolder of the group's folder
// anew on each call, and the result may be invalid.
struct Group {
  std::string id;
  Fd folder(const char* sub) const { return OpenFolder(GroupFolder(id) + "/" + sub); }
};

// A PASSWORD of "-": the first line of standard input; false (said) when there is none.
bool ReadPassword(std::string* password) {
  // Reads just one line, so a second "-" in the same run would take the next line. A CR is dropped
  // for input with Windows line ends, and end of input counts as an empty password.
  if (!std::getline(std::cin, *password)) password->clear();
  if (!password->empty() && password->back() == '\r') password->pop_back();
  if (password->empty()) {
    Fail("no password on standard input (PASSWORD \"-\" reads its first line)");
    return false;
  }
  return true;
}

// Checks the group's credentials as the app's login does.
bool Login(const std::string& groupId, std::string password, Group* g) {
  if (password == "-" && !ReadPassword(&password)) return false;
  // Any result other than S_OK gives the same message, without telling which part was wrong.
  if (CheckCredentials(groupId, password) != S_OK) {
    Fail("login failed: wrong group ID or password, or no such group");
    return false;
  }
  g->id = groupId;
  return true;
}

int RegisterComponentCommand(const std::vector<std::string>& args) {
  std::string library;
  if (!args.empty()) {
    library = args[0];
  } else {
    char self[PATH_MAX];
    // readlink does not terminate; the string is built from the n bytes it returns.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return Fail("cannot find this program's folder");
    std::string exe(self, static_cast<size_t>(n));
    // rfind keeps the folder with its trailing slash, and the component's file name is appended.
    library = exe.substr(0, exe.rfind('/') + 1) + KDW_COMPONENT_FILE;
  }
  char real[PATH_MAX];
  // realpath gives the absolute path, so dlopen loads that file rather than searching its library
  // path.
  if (!realpath(library.c_str(), real)) return Fail("no component library at " + library);
  // RTLD_NOW resolves every symbol at load, so an unresolved one fails here; RTLD_LOCAL keeps the
  // library's symbols out of the global scope.
  void* lib = dlopen(real, RTLD_NOW | RTLD_LOCAL);
  if (!lib) return Fail(std::string("cannot load ") + real + ": " + dlerror());
  auto reg = reinterpret_cast<LPFNREGISTERSERVER>(dlsym(lib, kRegisterServerEntry));
  if (!reg) return Fail(std::string(real) + " has no registration entry");
  HRESULT hr = reg();
  if (FAILED(hr)) return Fail("registration failed: " + com::HresultText(hr));
  std::cout << "registered " << real << "\n";
  return 0;
}

int RegisterGroupCommand(const std::vector<std::string>& a) {
  // A new group's password never goes on the command line, where other local users see it.
  if (a[1] != "-") return UsageError("register-group: give \"-\" and the password on standard input");
  // a holds exactly the three arguments CheckArguments allows for register-group; the checks below
  // run only after the password is read.
  std::string password;
  if (!ReadPassword(&password)) return 1;
  if (!IsValidAccountChars(a[0]) || !IsValidAccountChars(password))
    return Fail("group ID and password: 7 to 80 characters of a-z 0-9 @ _ - #");
  if (!IsValidMailAddress(a[2])) return Fail("not a mail address: " + a[2]);
  HRESULT hr = CreateGroup(a[0], password, a[2]);
  // A taken group ID gets its own message; every other failure gets the general one.
  if (hr == SYNC_E_GROUP_ID_IN_USE) return Fail("the group ID " + a[0] + " is already used");
  if (hr != S_OK) return Fail("the group could not be registered");
  std::cout << "registered group " << a[0] << "\n";
  return 0;
}

int AddDeviceCommand(const Group& g, const std::string& name) {
  Device d;
  HRESULT hr = AddDevice(g.id, name, &d);
  // E_INVALIDARG is reported as a bad device name; any other failure gets the general message.
  if (hr == E_INVALIDARG) return Fail("a device name must not be empty nor hold control characters");
  if (hr != S_OK) return Fail("the device could not be registered");
  std::cout << "registered device " << d.id << " (" << d.name << ")\n";
  return 0;
}

int DevicesCommand(const Group& g) {
  std::vector<Device> list = ListDevices(g.id);
  std::cout << "client devices of group " << g.id << ": " << list.size() << "\n";
  for (const Device& d : list) std::cout << "  " << d.id << "  " << d.name << "  (registered " << d.registered << ")\n";
  return 0;
}

int InboxCommand(const Group& g) {
  Fd inbox = g.folder("Inbox");
  if (!inbox.Valid()) return Fail("the group has no Inbox");
  int skipped = 0;
  // skipped receives the count of entries ListItems left out, reported after the list.
  std::vector<Item> items = ListItems(inbox.Get(), &skipped);
  std::cout << "Inbox of group " << g.id << ": " << items.size() << " item(s)\n";
  for (const Item& item : items) {
    std::cout << item.name << "\n";
    std::vector<std::string> cols;
    // An entry that is not a folder, or whose Contents.tsv is missing or empty, is listed with no
    // details.
    if (!item.folder || !ReadDescription(inbox.Get(), item.name, &cols)) {
      std::cout << "  (no description)\n";
      continue;
    }
    // Received-fax description columns as read here: 0 sender, 2 page count, 3 quoted page file
    // names, 5 time received.
    std::cout << "  sender:   " << Col(cols, 0) << "\n";
    std::cout << "  received: " << Col(cols, 5) << "\n";
    std::cout << "  pages:    " << Col(cols, 2) << "\n";
    Fd dir = OpenSubFolder(inbox.Get(), item.name, false);
    for (const std::string& page : QuotedNames(Col(cols, 3))) {
      std::string data;
      // A page name that is not a valid item name is shown as missing and never read.
      bool there = IsValidItemName(page) && dir.Valid() && ReadFileAt(dir.Get(), page, &data);
      std::cout << "    " << page << "  " << (there ? std::to_string(data.size()) + " bytes" : "(missing)") << "\n";
    }
  }
  if (skipped) std::cout << skipped << " entry(ies) with names a client cannot use were left out\n";
  return 0;
}

bool IsInteger(const std::string& text) {
  // Takes an optional leading minus and needs at least one digit after it: "-" and "" are not
  // integers, nor is "+1".
  size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// A finished request (status 2) tells by its result how it ended: 0 sent, -1
// refused by the manager, any other number the fax server's failure code.
std::string StatusText(const std::string& status, const std::string& result) {
  if (status == "0") return "0 (new: waiting for the manager)";
  if (status == "1") return "1 (handed to the fax server)";
  if (status != "2") return status + " (unknown)";
  if (result == "0") return "2 (sent)";
  if (result == "-1") return "2 (refused by the manager: nothing was dialled)";
  if (IsInteger(result)) return "2 (failed: the fax server's code " + result + ")";
  return "2 (finished with an unknown result)";
}

int OutboxCommand(const Group& g) {
  Fd outbox = g.folder("Outbox");
  if (!outbox.Valid()) return Fail("the group has no Outbox");
  int skipped = 0;
  std::vector<Item> items = ListItems(outbox.Get(), &skipped);
  std::cout << "Outbox of group " << g.id << ": " << items.size() << " request(s)\n";
  for (const Item& item : items) {
    std::cout << item.name << "\n";
    std::vector<std::string> cols;
    if (!item.folder || !ReadDescription(outbox.Get(), item.name, &cols)) {
      std::cout << "  (no description)\n";
      continue;
    }
    // Send request columns: 0 fax number, 1 recipient, 2 image count, 3 quoted image names, 4
    // status, 5 result, 6 time of the result.
    std::vector<std::string> images = QuotedNames(Col(cols, 3));
    std::string list;
    for (const std::string& i : images) list += (list.empty() ? "" : ", ") + i;
    std::cout << "  fax number: " << Col(cols, 0) << "\n";
    std::cout << "  recipient:  " << Col(cols, 1) << "\n";
    std::cout << "  images:     " << Col(cols, 2) << " (" << list << ")\n";
    std::cout << "  status:     " << StatusText(Col(cols, 4), Col(cols, 5)) << "\n";
    // The result and its time are shown only for a finished request.
    if (Col(cols, 4) == "2") std::cout << "  result:     " << Col(cols, 5) << " at " << Col(cols, 6) << "\n";
  }
  return 0;
}

int SendCommand(const Group& g, const std::string& number, const std::string& name,
                const std::vector<std::string>& images) {
  // The number must not be empty; the name may be.
  if (number.empty() || !IsRecordText(number) || !IsRecordText(name))
    return Fail("the fax number and the name must not hold tabs, line breaks or control characters");
  std::vector<std::string> names;
  for (const std::string& path : images) {
    // With no slash, rfind gives npos and npos + 1 is 0, so the whole argument is the name;
    // "/tmp/a.jpg" gives "a.jpg".
    std::string base = path.substr(path.rfind('/') + 1);
    if (!IsValidItemName(base)) return Fail("an image name the service does not take: " + base);
    // All images are copied into one request folder under their base names, so a base name may
    // appear only once.
    for (const std::string& n : names)
      if (n == base) return Fail("two images named " + base);
    names.push_back(base);
  }
  Fd outbox = g.folder("Outbox");
  if (!outbox.Valid()) return Fail("the group has no Outbox");
  std::string request = "req-" + RandomHex(8);
  // Built aside and renamed into place, so the manager never sees half a request.
  std::string staging = ".new-" + request;
  Fd dir = OpenSubFolder(outbox.Get(), staging, true);
  if (!dir.Valid()) return Fail("cannot write the Outbox");
  bool ok = true;
  for (size_t i = 0; i < images.size() && ok; ++i) {
    // The parent folder: "." for a bare name, and "/" for a file straight under the root, whose
    // substr is empty.
    std::string parent = images[i].find('/') == std::string::npos ? "." : images[i].substr(0, images[i].rfind('/'));
    Fd src = OpenFolder(parent.empty() ? "/" : parent);
    ok = src.Valid() && CopyFileAt(src.Get(), names[i], dir.Get());
    // Fail only prints here; the loop stops on ok, and the cleanup below returns.
    if (!ok) Fail("cannot read " + images[i]);
  }
  std::string list;
  // Builds the list as "a.jpg","b.jpg", the form QuotedNames reads back.
  for (size_t i = 0; i < names.size(); ++i) list += (i ? ",\"" : "\"") + names[i] + "\"";
  // Status 0 marks a new request for the manager, with result 0 and an empty result time until it
  // finishes; the line ends in CR LF.
  std::string line = number + "\t" + name + "\t" + std::to_string(names.size()) + "\t" + list + "\t0\t0\t\r\n";
  // Contents.tsv is written last and the folder renamed to its request name only then; the &&
  // chain skips the rename when any earlier step failed.
  ok = ok && WriteFileAt(dir.Get(), "Contents.tsv", line) &&
       renameat(outbox.Get(), staging.c_str(), outbox.Get(), request.c_str()) == 0;
  if (!ok) {
    // On any failure, a failed rename included, the staging folder is removed.
    RemoveEntry(outbox.Get(), staging);
    return Fail("the request could not be left in the Outbox");
  }
  std::cout << "request " << request << " left in the Outbox: " << number << " (" << name << "), " << names.size()
            << " image(s)\n";
  return 0;
}

int DeleteCommand(const Group& g, const std::string& folder, const std::string& item) {
  // Only the lower-case words inbox and outbox are accepted, mapped to the folder names.
  const char* sub = folder == "inbox" ? "Inbox" : folder == "outbox" ? "Outbox" : nullptr;
  if (!sub) return Fail("not a folder the app deletes from: " + folder);
  if (!IsValidItemName(item)) return Fail("not an item name: " + item);
  Fd dir = g.folder(sub);
  // Only a folder entry counts as an item, so a file of that name is not deleted.
  if (!dir.Valid() || KindAt(dir.Get(), item) != EntryKind::Folder) return Fail("no item " + item + " in the " + sub);
  if (!RemoveEntry(dir.Get(), item)) return Fail("the item could not be deleted");
  std::cout << "deleted " << item << " from the " << sub << "\n";
  return 0;
}

int NotificationsCommand(const Group& g) {
  std::vector<Message> list = ListNotifications(g.id);
  std::cout << "push notifications of group " << g.id << ": " << list.size() << "\n";
  for (const Message& m : list) {
    std::string devices = m.Header("Devices");
    // The Devices header is a comma-separated list: "a,b,c" counts 3, and an empty header counts
    // 0.
    size_t count = devices.empty() ? 0 : 1 + std::count(devices.begin(), devices.end(), ',');
    std::cout << "  " << m.Header("Date") << "  to " << count << " device(s): " << m.text << "\n";
  }
  return 0;
}

int ContactsCommand(const Group& g) {
  Fd contact = g.folder("Contact");
  std::vector<std::string> cols;
  // A missing Contact folder or ContactList subfolder is reported as no shared list, with status
  // 0.
  Fd list = contact.Valid() ? OpenSubFolder(contact.Get(), "ContactList", false) : Fd();
  std::string text;
  if (!list.Valid() || !ReadFileAt(list.Get(), "Contents.tsv", &text)) {
    std::cout << "no contact list is shared\n";
    return 0;
  }
  std::vector<std::string> lines = Lines(text);
  std::cout << "shared contact list of group " << g.id << ": " << lines.size() << " entry(ies)\n";
  for (const std::string& line : lines) {
    std::string shown;
    // The columns of each line are joined by " | ".
    for (const std::string& c : SplitTabs(line)) shown += (shown.empty() ? "" : " | ") + c;
    std::cout << "  " << shown << "\n";
  }
  return 0;
}

int MailsCommand() {
  std::vector<Message> list = ListMails();
  std::cout << "mails: " << list.size() << "\n";
  for (const Message& m : list) {
    std::cout << "--- " << m.Header("Date") << "  to " << m.Header("To") << "\n";
    std::cout << "Subject: " << m.Header("Subject") << "\n" << m.text;
    // Adds a line end when the text lacks one, so the next mail's "---" line starts on a line of
    // its own.
    if (!m.text.empty() && m.text.back() != '\n') std::cout << "\n";
  }
  return 0;
}

// The commands, with the arguments each takes; a last argument ending in "..."
// may be given once or more.
struct Command {
  const char* name;
  std::vector<const char*> args;
  bool optionalLast;  // the last argument may be left out
};
// Used only by CheckArguments. main dispatches by name on its own, and its last branch runs
// ContactsCommand, so a new entry needs its own branch there.
const Command kCommands[] = {
    {"register-component", {"LIBRARY"}, true},
    {"register-group", {"GROUP", "-", "MAIL"}, false},
    {"add-device", {"GROUP", "PASSWORD", "NAME"}, false},
    {"devices", {"GROUP", "PASSWORD"}, false},
    {"inbox", {"GROUP", "PASSWORD"}, false},
    {"send", {"GROUP", "PASSWORD", "FAXNUMBER", "NAME", "IMAGE..."}, false},
    {"outbox", {"GROUP", "PASSWORD"}, false},
    {"notifications", {"GROUP", "PASSWORD"}, false},
    {"contacts", {"GROUP", "PASSWORD"}, false},
    {"delete", {"GROUP", "PASSWORD", "FOLDER", "ITEM"}, false},
    {"mails", {}, false},
};

// Empty when the arguments fit the command, else what is wrong with them.
std::string CheckArguments(const Command& c, const std::vector<std::string>& rest) {
  const size_t n = c.args.size();
  // Only the last argument can be variadic, shown by its "..." ending; it allows any number of
  // arguments beyond n.
  const bool variadic = n > 0 && std::string(c.args.back()).ends_with("...");
  const size_t least = c.optionalLast ? n - 1 : n;
  // Since least is at most n, rest.size() indexes the first missing argument: send given four
  // arguments reports "missing IMAGE", with the dots cut off.
  if (rest.size() < least) {
    std::string missing = c.args[rest.size()];
    if (missing.ends_with("...")) missing.resize(missing.size() - 3);
    return "missing " + missing;
  }
  // register-component given two arguments reports the second as unexpected.
  if (rest.size() > n && !variadic) return "unexpected argument \"" + rest[n] + "\"";
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Options come only before the command; a word there starting with "-", other than --help, -h or
  // --root, is refused. --root may be repeated, and the last one wins.
  while (!args.empty() && args[0].starts_with("-")) {
    if (args[0] == "--help" || args[0] == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (args[0] != "--root") return UsageError("unknown option " + args[0]);
    if (args.size() < 2) return UsageError("missing DIR after --root");
    // DIR is passed on as $KDW_ROOT, overwriting any inherited value.
    setenv("KDW_ROOT", args[1].c_str(), 1);
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  const std::string cmd = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  const Command* command = nullptr;
  // The names are distinct, so at most one entry matches.
  for (const Command& c : kCommands)
    if (cmd == c.name) command = &c;
  if (!command) return UsageError("unknown command " + cmd);
  if (std::string wrong = CheckArguments(*command, rest); !wrong.empty()) return UsageError(cmd + ": " + wrong);
  // Everything lives under the root; a mistyped one must not be made up here.
  std::error_code ec;
  // The error_code form turns a failure to examine the path into a plain false instead of an
  // exception.
  if (!std::filesystem::is_directory(win::RootFolder(), ec))
    return Fail("no root folder at " + win::RootFolder() + " (lay one out with kdw-faxroot, or give --root DIR)");

  // These three commands need no login, and mails takes no arguments at all.
  if (cmd == "register-component") return RegisterComponentCommand(rest);
  if (cmd == "register-group") return RegisterGroupCommand(rest);
  if (cmd == "mails") return MailsCommand();
  Group g;
  // rest[0] and rest[1] exist, since every remaining command lists GROUP and PASSWORD first and
  // CheckArguments has counted them.
  if (!Login(rest[0], rest[1], &g)) return 1;
  if (cmd == "add-device") return AddDeviceCommand(g, rest[2]);
  if (cmd == "devices") return DevicesCommand(g);
  if (cmd == "inbox") return InboxCommand(g);
  // Arguments from the fifth on are the image paths; CheckArguments has made sure there is at
  // least one.
  if (cmd == "send") return SendCommand(g, rest[2], rest[3], std::vector<std::string>(rest.begin() + 4, rest.end()));
  if (cmd == "outbox") return OutboxCommand(g);
  if (cmd == "notifications") return NotificationsCommand(g);
  if (cmd == "delete") return DeleteCommand(g, rest[2], rest[3]);
  // Only contacts is left once the other names are handled.
  return ContactsCommand(g);
}
