// Placeholder test encoder: exits at once with status 0.
int main()
{
    return 0;
}
