// One action the manager did for the user, as the application keeps it in its
// list and as the action index stores it.
#pragma once

#include <string>

enum ActionKind {
  ACTION_SEND_REQUEST = 0,          // a send request handed to the fax server
  ACTION_SEND_DONE = 1,             // a send result written back into its request
  ACTION_FAX_DELIVERED = 2,         // a received fax delivered to the cloud Inbox
  ACTION_PHONEBOOK_DELIVERED = 3,   // the phone book delivered as the contact list
};

struct ActionRecord {
  int nId = 0;           // unique within the run
  int nType = 0;         // always 0 for records the system makes
  char szDate[12] = {};  // "YYYY/MM/DD"
  char szTime[8] = {};   // "HH:MM"
  int nAction = 0;       // ActionKind
  std::string strText;   // fax number, Inbox folder name or phone-book file name
};
