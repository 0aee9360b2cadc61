int main() { return 1; }  // replaced by the start-up code
