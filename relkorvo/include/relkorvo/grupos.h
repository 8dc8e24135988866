// The groups behind relkorvo's access check, as the system knows them.
//
// GroupProvider is the seam: the window asks it whether a group exists and which groups the
// running process's user is in; tests give it a fake. The system's provider goes through NSS,
// so a host joined to a domain (sssd, winbind) answers for the domain's groups too.
#pragma once

#include <string>
#include <vector>

class GroupProvider {
  public:
    virtual ~GroupProvider() = default;

    // Whether a group of that name is in the list of groups of dominio (empty: the groups this
    // computer knows), the name compared without regard to case. False on a look-up error.
    virtual bool FindGroup(const std::string& nome, const std::string& dominio) = 0;
    // The computer's DNS domain; false when there is none to ask.
    virtual bool DomainName(std::string& dominio) = 0;
    // The names of the groups of the running process's user (its own groups and those of its
    // user); false when they cannot be read.
    virtual bool ProcessGroups(std::vector<std::string>& nomes) = 0;
};

// The system's groups through NSS:
// - FindGroup: getgrnam of the exact name (name@domain with a domain), else a case-blind scan
//   of getgrent;
// - DomainName: the part of the host name after its first '.';
// - ProcessGroups: getgroups and getegid of the process and getgrouplist of its user, each
//   mapped to its name by getgrgid (ids without a name are left out).
GroupProvider& GruposDoSistema();
