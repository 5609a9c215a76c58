// The application's entry: start-up grows here with the main window and the wizard.
int main()
{
    return 0;
}
