#pragma once
// PNG pictures for the fixture site's heavy page: valid files with the
// deflate stream of Qt Core, so that the site needs no image library.

#include <QByteArray>

class QRandomGenerator;

namespace quarn {

// A photo-like RGB picture: a gradient under fine noise, which deflate cannot
// squeeze much, as with the thumbnails of a real page.
QByteArray NoisyPng(int width, int height, QRandomGenerator &random);

} // namespace quarn
