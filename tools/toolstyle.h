#pragma once
// Style sheets shared by the restore filter and the restore wizard's pages.

// The common push button: white text on the four button images.
constexpr char kPushButtonStyle[] = "QPushButton{color: rgb(255, 255, 255); border-image: url(:images/Button_N.png);}"
                                    "QPushButton:hover{border-image: url(:images/Button_H.png);}"
                                    "QPushButton:pressed{border-image: url(:images/Button_P.png);}"
                                    "QPushButton:disabled{border-image: url(:images/Button_D.png);}";
// The close button of a frameless dialog.
constexpr char kCloseButtonStyle[] = "QPushButton{border-image: url(:images/close_n.png);}"
                                     "QPushButton:hover{border-image: url(:images/close_h.png);}"
                                     "QPushButton:pressed{border-image: url(:images/close_p.png);}";
