// check.cpp - the program of a layering check: it runs nothing. What matters is that it
// links (cmake/layers.cmake).
int main() {
    return 0;
}
