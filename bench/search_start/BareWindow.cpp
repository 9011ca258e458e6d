// The peer of the start-up bench: a Qt Widgets program that shows one empty window of OkuSearch's
// size and waits.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("bare");
    window.resize(1024, 768);
    window.show();
    return app.exec();
}
