function a
  b();
  function b
    x = 1;
  end
end
