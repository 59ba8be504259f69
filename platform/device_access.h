// Why this user may not open a device file (a DRM card, a keyboard's event
// device, a sound card's), and what would let them: the lines that say a
// device did not open name the file's group and the user's place in it,
// since the usual cause is a group the user is not in, or not yet in this
// login.
#ifndef DEVICE_ACCESS_H
#define DEVICE_ACCESS_H

#include <string>

// A device file's group and this process's user, as far as they matter to
// opening it.
struct device_access {
  std::string user;   // the effective user's name, or its number
  std::string group;  // the file's group's name, or its number
  bool root_group;    // the file's group is root's (gid 0): no group to join
  bool in_login;      // the process has the group (getegid, getgroups)
  bool in_database;   // the group database puts the user in it
  unsigned mode;      // the file's permission bits
};

// True when an errno from open() says this user may not open the file.
bool device_refused(int err);

// The file's group and the user's place in it; false when the file cannot
// be looked at (stat fails).
bool device_access_of(const char* path, device_access* access);

// What a refused user can do about it, for example "pi is not in the
// video group (sudo usermod -aG video pi, then log in again)".
std::string device_access_advice(const char* path, const device_access& access);

// What an open of path that failed with err says: "PATH: REASON", and for
// a refusal with the file's access known, ": " and the advice.
std::string device_refusal_text(const char* path, int err, const device_access* access);

// device_refusal_text with the file's access looked up here.
std::string device_refusal(const char* path, int err);

#endif
