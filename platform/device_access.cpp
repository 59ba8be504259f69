/*
 * Turns a failed open of a device file into one line: the path, the error and, for a permission
 * refusal, what the user can do. device_refusal has device_access_of look the file up, then
 * device_refusal_text builds the line with device_access_advice. Those last two work from their
 * arguments alone, so the wording does not depend on a real device.
 */
#include "device_access.h"

#include <errno.h>
#include <grp.h>
#include <pwd.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

bool device_refused(int err) { return err == EACCES || err == EPERM; }

// Whether the process has the group now: what a login gave it.
static bool group_in_login(gid_t gid) {
  if (getegid() == gid)
    return true;
  // A size of 0 only asks how many supplementary groups there are. That list may leave out the
  // effective group, hence the check above.
  int count = getgroups(0, nullptr);
  std::vector<gid_t> groups(count > 0 ? (size_t)count : 0);
  count = count > 0 ? getgroups(count, groups.data()) : 0;
  for (int i = 0; i < count; i++)
    if (groups[(size_t)i] == gid)
      return true;
  return false;
}

bool device_access_of(const char* path, device_access* access) {
  struct stat about;
  if (stat(path, &about) != 0)
    return false;
  const struct passwd* user = getpwuid(geteuid());
  access->user = user ? user->pw_name : std::to_string(geteuid());
  // Copied before getgrgid, which may reuse getpwuid's storage.
  gid_t user_gid = user ? user->pw_gid : (gid_t)-1;
  const struct group* group = getgrgid(about.st_gid);
  access->group = group ? group->gr_name : std::to_string(about.st_gid);
  access->root_group = about.st_gid == 0;
  access->in_login = group_in_login(about.st_gid);
  // Added to the group since this login began, the user is in the
  // database but not yet in the process's groups.
  bool member = user_gid == about.st_gid;
  // gr_mem need not list users who have the group as their primary one; user_gid covers them.
  for (char* const* name = group ? group->gr_mem : nullptr; name && *name && !member; name++)
    member = access->user == *name;
  access->in_database = member;
  // Drops the file type bits: 020660, a character device, becomes 0660.
  access->mode = (unsigned)(about.st_mode & 07777);
  return true;
}

std::string device_access_advice(const char* path, const device_access& a) {
  char mode[8];
  snprintf(mode, sizeof mode, "%04o", a.mode);
  if (a.root_group && !a.in_login)
    return std::string("only root may open it (group root, mode ") + mode + ")";
  if (a.in_login)
    return a.user + " is in the " + a.group + " group, but " + path + " (mode " + mode +
           ") does not let the group open it";
  // The process lacks the group here, so a database entry means the login predates it.
  if (a.in_database)
    return a.user + " is in the " + a.group + " group, but this login is not: log in again";
  return a.user + " is not in the " + a.group + " group (sudo usermod -aG " + a.group + " " +
         a.user + ", then log in again)";
}

std::string device_refusal_text(const char* path, int err, const device_access* access) {
  std::string text = std::string(path) + ": " + strerror(err);
  if (device_refused(err) && access)
    text += ": " + device_access_advice(path, *access);
  return text;
}

std::string device_refusal(const char* path, int err) {
  device_access access;
  // For another error, such as ENOENT, the lookup is skipped and access stays unfilled, so null is
  // passed.
  bool known = device_refused(err) && device_access_of(path, &access);
  return device_refusal_text(path, err, known ? &access : nullptr);
}
