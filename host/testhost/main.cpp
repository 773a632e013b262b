// Placeholder until the test host lands.
int main() { return 0; }
