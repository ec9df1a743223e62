// The program of a layer's link check: it does nothing, and links only so
// that every object of one layer is resolved against the layers below it.
int main() { return 0; }
