// What a user refused a device file is told: the file's group, and
// whether the user is in it, in this login or only in the group database.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "device_access.h"
#include "refused_user.h"
#include "scratch.h"

// Each case pairs an errno value with a hand-filled lookup result and compares the whole sentence,
// so neither the card nor the groups need exist on the machine running it.
TEST(DeviceAccess, RefusalSaysWhichGroupWouldLetTheUserIn) {
  const char* card = "/dev/dri/card0";
  // After the user and group names come three flags: the group is root's, this login has the
  // group, the group database lists the user. The file's mode is last.
  const device_access outside = {"pi", "video", false, false, false, 0660};
  const device_access added = {"pi", "video", false, false, true, 0660};
  // Mode 0600 has no group bits, so being in the group cannot help and the text blames the mode
  // instead.
  const device_access inside = {"pi", "video", false, true, true, 0600};
  const device_access roots = {"pi", "root", true, false, false, 0600};
  const struct {
    const char* what;
    int err;
    const device_access* access;
    const char* said;
  } cases[] = {
      {"not in the group", EACCES, &outside,
       "/dev/dri/card0: Permission denied: pi is not in the video group (sudo usermod -aG video "
       "pi, then log in again)"},
      {"refused by EPERM", EPERM, &outside,
       "/dev/dri/card0: Operation not permitted: pi is not in the video group (sudo usermod -aG "
       "video pi, then log in again)"},
      {"added since the login began", EACCES, &added,
       "/dev/dri/card0: Permission denied: pi is in the video group, but this login is not: log "
       "in again"},
      {"in the group and still refused", EACCES, &inside,
       "/dev/dri/card0: Permission denied: pi is in the video group, but /dev/dri/card0 (mode "
       "0600) does not let the group open it"},
      {"root's group", EACCES, &roots,
       "/dev/dri/card0: Permission denied: only root may open it (group root, mode 0600)"},
      {"refused, the file not looked at", EACCES, nullptr, "/dev/dri/card0: Permission denied"},
      {"not a refusal", ENOENT, &outside, "/dev/dri/card0: No such file or directory"},
      {"busy, not a refusal", EBUSY, &outside, "/dev/dri/card0: Device or resource busy"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(device_refusal_text(card, c.err, c.access), c.said) << c.what;
}

// The file's own group and mode, looked up for this process, then for a
// refused user in a child: root gives itself up for nobody, whom a file
// of root's group refuses, one of nobody's own group refuses by its mode
// only, and one of a group nobody is not in names that group.
TEST(DeviceAccess, GroupAndTheUsersPlaceInItAreLookedUpForTheFile) {
  scratch_folder folder("device-access");
  // The refused user's child must be able to pass through the folder, or the refusal would come
  // from the folder and not from the file's mode.
  ASSERT_EQ(chmod(folder.path.c_str(), 0755), 0);
  std::string device = folder.file("device");
  int fd = open(device.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0) << strerror(errno);
  close(fd);
  // The umask can take bits from the mode given to open(), so chmod sets the exact 0640 compared
  // below.
  ASSERT_EQ(chmod(device.c_str(), 0640), 0);

  device_access mine;
  ASSERT_TRUE(device_access_of(device.c_str(), &mine));
  // A new file normally takes the creating process's effective group, which is why that group is
  // the expected one.
  const struct group* own_group = getgrgid(getegid());
  ASSERT_NE(own_group, nullptr);
  EXPECT_EQ(mine.group, own_group->gr_name);
  EXPECT_TRUE(mine.in_login);
  EXPECT_EQ(mine.mode, 0640u);
  EXPECT_EQ(mine.root_group, getegid() == 0);
  device_access none;
  EXPECT_FALSE(device_access_of(folder.file("missing").c_str(), &none));

  ASSERT_EQ(chmod(device.c_str(), 0), 0);
  refused_user user;
  std::string why;
  if (!user.find(&why))
    GTEST_SKIP() << why;
  // errno is read straight after the failed open. An open that succeeds returns a text no
  // expectation matches, so it shows up as a failure.
  auto refusal = [&] {
    int fd = open(device.c_str(), O_RDWR);
    if (fd >= 0) {
      close(fd);
      return std::string("(opened)");
    }
    return device_refusal(device.c_str(), errno);
  };
  const std::string denied = device + ": Permission denied: ";
  // Without root the file cannot be given to other groups, so only the refusal for the process's
  // own group is checked.
  if (!user.root) {
    EXPECT_EQ(user.run(refusal), denied + mine.user + " is in the " + mine.group + " group, but " +
                                     device + " (mode 0000) does not let the group open it");
    return;
  }
  EXPECT_EQ(user.run(refusal), denied + "only root may open it (group root, mode 0000)");
  const struct group* nobodys = getgrgid(user.gid);
  ASSERT_NE(nobodys, nullptr);
  // The name is copied because getgrnam below may reuse the storage getgrgid returned.
  std::string nobodys_name = nobodys->gr_name;
  ASSERT_EQ(chown(device.c_str(), 0, user.gid), 0);
  EXPECT_EQ(user.run(refusal), denied + "nobody is in the " + nobodys_name + " group, but " +
                                   device + " (mode 0000) does not let the group open it");
  const struct group* daemon = getgrnam("daemon");
  // Were daemon's group also nobody's, the answer would be the one for a member, checked above.
  if (daemon && daemon->gr_gid != user.gid) {
    std::string daemon_name = daemon->gr_name;
    ASSERT_EQ(chown(device.c_str(), 0, daemon->gr_gid), 0);
    // The mode is still 0000, yet the text advises joining the group: missing membership is
    // reported ahead of the mode.
    EXPECT_EQ(user.run(refusal), denied + "nobody is not in the " + daemon_name +
                                     " group (sudo usermod -aG " + daemon_name +
                                     " nobody, then log in again)");
  }
}
