x = 1;
  %{
y = 2;
  %} not alone
