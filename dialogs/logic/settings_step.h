// The steps of the settings wizard: what each of its dialogs leaves in its
// m_nNextStep when it ends, for the wizard's loop to read. The loop shows a
// dialog while the step is below StepLoggedIn and leaves at StepLoggedIn or
// above. The change-of-registration dialog is not a step: the login dialog
// opens it and reads only whether the registration changed. GUI-free.
#pragma once

enum SettingsStep {
  StepLogin = 0,        // show the login dialog (CLoginDlg)
  StepRegistGroup = 1,  // show the group-registration dialog (CRegistGroupDlg)
  StepProxy = 3,        // show the communication settings dialog, then StepLogin
  StepLoggedIn = 8,     // leave the loop: logged in, account saved
  StepClosed = 10,      // leave the loop: closed without a usable account
};
