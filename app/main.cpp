// The program: the application object, the main window, the message loop.
#include <QApplication>

#include "UXMLToDB.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  osmerin::TFrmXMLToDB FrmXMLToDB;
  FrmXMLToDB.show();
  app.exec();
  return 0;
}
